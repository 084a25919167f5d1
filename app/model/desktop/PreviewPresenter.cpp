/*
 * Keeps one preview presenter for the whole program: setShared swaps a pointer, shared reads it,
 * and while it is null a fallback object logs the title of each request, drops the image or text
 * and has no window to return.
 */
#include "model/desktop/PreviewPresenter.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcPreviewStandIn, "vantorell.preview")

namespace {

class LoggingPreviewPresenter final : public PreviewPresenter {
public:
  void showImage(const QImage &, const QString &title) override {
    qCInfo(lcPreviewStandIn, "preview of %s: no preview window yet", qUtf8Printable(title));
  }
  void showText(const QString &, const QString &title) override {
    qCInfo(lcPreviewStandIn, "preview of %s: no preview window yet", qUtf8Printable(title));
  }
  void close() override {}
  QWidget *window() const override { return nullptr; }
};

LoggingPreviewPresenter previewStandIn;
PreviewPresenter *previewInstalled = nullptr;

} // namespace

PreviewPresenter &PreviewPresenter::shared() { return previewInstalled ? *previewInstalled : previewStandIn; }

// Stores only the address, so the presenter must stay alive until another one, or nullptr, takes
// its place.
void PreviewPresenter::setShared(PreviewPresenter *presenter) { previewInstalled = presenter; }

} // namespace vantorell
