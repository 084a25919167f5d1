#pragma once
// The small preview window of the Preview command: one file at a time, an image
// scaled to fit the window or a text shown as plain text.

#include <QImage>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace vantorell {

class PreviewWindow final : public QWidget {
  Q_OBJECT
public:
  explicit PreviewWindow(QWidget *parent = nullptr);

  // Shows `image`, titled `title`, scaled down to fit the window (never up).
  void showImage(const QImage &image, const QString &title);
  // Shows `text` as plain text, titled `title`.
  void showText(const QString &text, const QString &title);

  // Where a window of `size` opens: centred on `anchor` (the window it
  // belongs to), moved as little as needed to lie whole on `available` (the
  // free area of the anchor's screen); in the middle of `available` without
  // an anchor.
  static QRect placement(const QSize &size, const QRect &anchor, const QRect &available);
  // Moves the window to its placement next to `anchor` (may be null), on the
  // anchor's screen, else the primary one.
  void placeNear(const QWidget *anchor);

  // What the window shows, for those who read it (tests, the automation).
  bool isShowingImage() const;
  QImage image() const { return m_image; }
  QString text() const;
  QSize shownImageSize() const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void fitImage();

  QStackedLayout *m_stack;
  QLabel *m_imageLabel;
  QPlainTextEdit *m_textView;
  QImage m_image;
};

} // namespace vantorell
