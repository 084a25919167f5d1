/*
 * Shows one local file by trying three routes in turn: decoded as an image, read as text, or
 * passed to FileOpenNotice. The first two hand their result to the shared PreviewPresenter and
 * return; a failure in either falls through to the next.
 */
#include "model/desktop/FilePreview.h"
#include "model/text/ShownText.h"

#include "model/desktop/PreviewPresenter.h"
#include "model/notices/FileOpenNotice.h"
#include "task/Observable.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace vantorell {

Q_LOGGING_CATEGORY(lcFilePreview, "vantorell.preview")

namespace {

// Big photos are decoded no larger than this: the window is small.
constexpr int kLargestSide = 4096;

} // namespace

FilePreview &FilePreview::shared() {
  // Allocated once and never deleted, so no destructor runs at exit.
  static FilePreview *const instance = new FilePreview;
  return *instance;
}

QUrl FilePreview::previewItem(int) const { return m_url; }

QWidget *FilePreview::window() const { return PreviewPresenter::shared().window(); }

void FilePreview::show(const QUrl &url) {
  assertMainThread();
  // The same URL handed over again still runs everything below, so the file is read afresh.
  setIfChanged(this, m_url, url, &FilePreview::urlChanged);

  const QString path = url.toLocalFile();
  const QString title = ShownText::name(QFileInfo(path).fileName());

  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (reader.canRead()) {
    const QSize size = reader.size();
    // An 8000x6000 photo is read at 4096x3072; an image whose size isn't known before decoding is
    // read unscaled.
    if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
      reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (!image.isNull()) {
      PreviewPresenter::shared().showImage(image, title);
      return;
    }
    qCInfo(lcFilePreview, "%s did not decode: %s", qUtf8Printable(path), qUtf8Printable(reader.errorString()));
  }

  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  if (type.inherits(QStringLiteral("text/plain"))) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      // A longer file is cut at a byte count, not at a character or line boundary.
      const QString text = decoder.decode(file.read(kTextLimit));
      PreviewPresenter::shared().showText(text, title);
      return;
    }
  }

  PreviewPresenter::shared().close();
  FileOpenNotice::open(url);
}

} // namespace vantorell
