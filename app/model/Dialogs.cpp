/*
 * Until setShared() gives another object, shared() hands out a static fallback whose calls log and
 * finish at once. The delete confirmations have bodies here that route to the virtual alert() or
 * runModal(), so an implementation overriding just the pure virtual methods answers them too.
 */
#include "model/Dialogs.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcDialogsStandIn, "vantorell.dialogs")

namespace {

class LoggingDialogs final : public Dialogs {
public:
  QCoro::Task<AlertAnswer> alert(Alert alert, QWidget *) override { co_return runModal(alert); }

  AlertAnswer runModal(const Alert &alert) override {
    qCInfo(lcDialogsStandIn, "alert \"%s\": no dialogs yet, dismissed", qUtf8Printable(alert.message));
    // The button stays -1, so this answer picks no button, not even the default one at index 0.
    return {};
  }

  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions options, QWidget *) override {
    qCInfo(lcDialogsStandIn, "open panel \"%s\": no dialogs yet, cancelled", qUtf8Printable(options.title));
    co_return QList<QUrl>{};
  }

  void beep() override { qCInfo(lcDialogsStandIn, "beep"); }
};

LoggingDialogs standIn;
Dialogs *installed = nullptr;

} // namespace

QCoro::Task<AlertAnswer> Dialogs::confirmDelete(Alert alert, QWidget *window) {
  if (!window)
    co_return runModal(alert);
  // The parameter hides the method of the same name, hence `this->`.
  QCoro::Task<AlertAnswer> shown = this->alert(std::move(alert), window);
  co_return co_await shown;
}

AlertAnswer Dialogs::confirmDeleteRightAway(const Alert &alert) { return runModal(alert); }

Dialogs &Dialogs::shared() { return installed ? *installed : standIn; }

void Dialogs::setShared(Dialogs *dialogs) { installed = dialogs; }

} // namespace vantorell
