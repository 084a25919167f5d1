#pragma once
// Where the Preview command shows the images and texts it decoded: the window layer
// installs the preview window; until then a stand-in logs each request and
// shows nothing. Main thread only.

#include <QImage>
#include <QString>

class QWidget;

namespace vantorell {

class PreviewPresenter {
public:
  virtual ~PreviewPresenter() = default;

  // Shows `image` (or `text`), titled `title`, in the preview window: made
  // when there is none, opened beside the active window when it was not
  // open, then raised and activated.
  virtual void showImage(const QImage &image, const QString &title) = 0;
  virtual void showText(const QString &text, const QString &title) = 0;
  // Closes the preview window when there is one.
  virtual void close() = 0;
  // The preview window, while there is one.
  virtual QWidget *window() const = 0;

  static PreviewPresenter &shared();
  // Installs `presenter` (not owned); nullptr restores the stand-in.
  static void setShared(PreviewPresenter *presenter);
};

} // namespace vantorell
