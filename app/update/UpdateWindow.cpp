#include "update/UpdateWindow.h"

#include "update/UpdatePanel.h"
#include "update/Updater.h"
#include "views/design/AccessibleElement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace vantorell {

namespace {

QPointer<QWidget> updateWindowShared;
QPointer<UpdatePanel> updateWindowPanel;

constexpr Qt::WindowFlags kUpdateWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Escape closes the window, as it closes a dialog: a key none of its
// controls took comes here.
class UpdateWindowFrame final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      close();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

QWidget *updateWindowMake() {
  auto *window = new UpdateWindowFrame(nullptr, kUpdateWindowFlags);
  // Read as a dialog (by its title), from the first time anything reads it.
  AccessibleElement::setRole(window, QAccessible::Dialog, true);
  window->setObjectName(QStringLiteral("update"));
  window->setWindowTitle(QStringLiteral("Software Update"));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto *layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window takes the panel's size, and follows it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  updateWindowPanel = new UpdatePanel(&Updater::shared(), window);
  layout->addWidget(updateWindowPanel);
  window->adjustSize();
  return window;
}

// Centred on the screen, once it shows with its texts measured.
void updateWindowCentre(QWidget *window) {
  window->adjustSize();
  const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect available = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveCenter(available.center());
  frame.moveTop(std::max(frame.top(), available.top()));
  window->move(frame.topLeft());
}

} // namespace

void UpdateWindow::show(bool activate, bool critical) {
  const bool made = !updateWindowShared;
  if (made)
    updateWindowShared = updateWindowMake();
  QWidget *window = updateWindowShared;
  if (updateWindowPanel && updateWindowPanel->updater() != &Updater::shared())
    updateWindowPanel->setUpdater(&Updater::shared());
  // Changing the flags hides a shown window; it is shown again below.
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != critical)
    window->setWindowFlag(Qt::WindowStaysOnTopHint, critical);
  window->show();
  if (made)
    updateWindowCentre(window);
  window->raise();
  if (activate)
    window->activateWindow();
  if (critical)
    QApplication::alert(window, 0);
}

QWidget *UpdateWindow::window() { return updateWindowShared; }

UpdatePanel *UpdateWindow::panel() { return updateWindowPanel; }

} // namespace vantorell
