/*
 * Previews one local file at a time, trying the cheapest fitting viewer in order: a decoded image,
 * then UTF-8 text, then whatever application the desktop has for it. The first two share a single
 * window, which is deleted when closed and made again by ensureWindow.
 */
#include "model/QuickLook.h"

#include "task/Observable.h"
#include "views/preview/PreviewWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace vantorell {

Q_LOGGING_CATEGORY(lcQuickLook, "vantorell.quicklook")

namespace {

// Big photos are decoded no larger than this: the window is small.
constexpr int kLargestSide = 4096;

// A window that opens (not one already open, which stays where the user put
// it) opens beside the window the preview was asked from.
void openBeside(PreviewWindow *window) {
  if (!window->isVisible()) {
    const QWidget *from = QApplication::activeWindow();
    window->placeNear(from && from != window ? from : nullptr);
  }
  window->show();
}

} // namespace

QuickLook &QuickLook::shared() {
  // Allocated and never deleted, so no destructor runs during static teardown, after the
  // application object has gone.
  static QuickLook *const quickLook = new QuickLook;
  return *quickLook;
}

QUrl QuickLook::previewItem(int) const { return m_url; }

PreviewWindow *QuickLook::ensureWindow() {
  if (!m_window) {
    m_window = new PreviewWindow;
    m_window->setAttribute(Qt::WA_DeleteOnClose);
  }
  return m_window;
}

void QuickLook::show(const QUrl &url) {
  assertMainThread();
  setIfChanged(this, m_url, url, &QuickLook::urlChanged);

  const QString path = url.toLocalFile();
  const QString title = QFileInfo(path).fileName();

  QImageReader reader(path);
  // Applies the orientation stored in the photo; without it, pictures taken with the phone turned
  // would lie on their side.
  reader.setAutoTransform(true);
  if (reader.canRead()) {
    const QSize size = reader.size();
    // Scaling is set before the read, and keeps the proportions: 8192 x 6144 becomes 4096 x 3072.
    if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
      reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // canRead is only a first look at the data, so a damaged image can still fail here and goes on
    // to the text check.
    if (!image.isNull()) {
      PreviewWindow *window = ensureWindow();
      window->showImage(image, title);
      openBeside(window);
      window->raise();
      window->activateWindow();
      return;
    }
    qCInfo(lcQuickLook, "%s did not decode: %s", qUtf8Printable(path), qUtf8Printable(reader.errorString()));
  }

  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  if (type.inherits(QStringLiteral("text/plain"))) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      const QString text = decoder.decode(file.read(kTextLimit));
      PreviewWindow *window = ensureWindow();
      window->showText(text, title);
      openBeside(window);
      window->raise();
      window->activateWindow();
      return;
    }
  }

  // Otherwise the window would go on showing the previous file beside the other application.
  if (m_window)
    m_window->close();
  if (!QDesktopServices::openUrl(url))
    qCInfo(lcQuickLook, "no application opened %s", qUtf8Printable(path));
}

} // namespace vantorell
