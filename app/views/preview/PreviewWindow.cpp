/*
 * Shows one image or one text in a separate window, with a stacked layout choosing between a label
 * and a read-only text view. m_image keeps the image at full size, and fitImage makes the label's
 * pixmap from it when an image is shown and at each resize. A null m_image means there is nothing
 * to fit.
 */
#include "views/preview/PreviewWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>

#include <algorithm>

namespace vantorell {

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_stack(new QStackedLayout(this)), m_imageLabel(new QLabel(this)),
      m_textView(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("preview"));
  m_imageLabel->setAlignment(Qt::AlignCenter);
  // An explicit minimum replaces the label's own, which follows its pixmap; otherwise the window
  // could not be made smaller than the picture shown.
  m_imageLabel->setMinimumSize(1, 1);
  // What the window shows has the focus, so that a screen reader says it:
  // the image by its name and size, the text by its lines.
  m_imageLabel->setFocusPolicy(Qt::StrongFocus);
  m_textView->setReadOnly(true);
  // Must follow setReadOnly, which resets these flags and would drop selection by keyboard.
  m_textView->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_stack->addWidget(m_imageLabel);
  m_stack->addWidget(m_textView);
  resize(640, 480);
  // Space shows and hides the preview; Escape and the desktop's close keys
  // close it, whichever part of the window has the focus.
  QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
  // Adds only keys the desktop's close bindings lack, so Ctrl+W is not listed twice.
  for (const QKeySequence &keys :
       {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
    if (!closeKeys.contains(keys))
      closeKeys << keys;
  auto *closing = new QAction(this);
  closing->setShortcuts(closeKeys);
  closing->setShortcutContext(Qt::WindowShortcut);
  connect(closing, &QAction::triggered, this, &QWidget::close);
  addAction(closing);
}

void PreviewWindow::showImage(const QImage &image, const QString &title) {
  m_image = image;
  m_textView->clear();
  m_stack->setCurrentWidget(m_imageLabel);
  setWindowTitle(title);
  m_imageLabel->setAccessibleName(title);
  m_imageLabel->setAccessibleDescription(QStringLiteral("Image, ") + QLocale().toString(image.width()) +
                                         QStringLiteral(" by ") + QLocale().toString(image.height()) +
                                         QStringLiteral(" pixels"));
  fitImage();
  m_imageLabel->setFocus(Qt::OtherFocusReason);
}

void PreviewWindow::showText(const QString &text, const QString &title) {
  // Without this, the next resize would put the old image back on the label.
  m_image = QImage();
  m_imageLabel->clear();
  m_textView->setPlainText(text);
  m_stack->setCurrentWidget(m_textView);
  setWindowTitle(title);
  m_textView->setAccessibleName(title);
  m_textView->setFocus(Qt::OtherFocusReason);
}

// Centres on the anchor, or on the available area without a valid one, then pushes the window
// inside. QRect::right is left + width - 1, hence the + 1: with 1920 pixels from 0 and a width of
// 640, the largest left is 1919 - 640 + 1 = 1280. Bounding the size first keeps clamp's upper
// limit from falling below its lower one.
QRect PreviewWindow::placement(const QSize &size, const QRect &anchor, const QRect &available) {
  const QSize fitted = size.boundedTo(available.size());
  QRect placed(QPoint(0, 0), fitted);
  placed.moveCenter(anchor.isValid() ? anchor.center() : available.center());
  placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() - fitted.width() + 1));
  placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() - fitted.height() + 1));
  return placed;
}

// Without an anchor the window is centred on the primary screen; with no screen at all it stays
// where it is.
void PreviewWindow::placeNear(const QWidget *anchor) {
  const QWidget *window = anchor ? anchor->window() : nullptr;
  QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect available = screen->availableGeometry();
  const QRect placed = placement(size(), window ? window->frameGeometry() : QRect(), available);
  if (placed.size() != size())
    resize(placed.size());
  move(placed.topLeft());
}

bool PreviewWindow::isShowingImage() const { return m_stack->currentWidget() == m_imageLabel; }

QString PreviewWindow::text() const { return m_textView->toPlainText(); }

QSize PreviewWindow::shownImageSize() const {
  const QPixmap pixmap = m_imageLabel->pixmap();
  // Given in device-independent pixels; an empty QSize while text is shown, since showText clears
  // the label.
  return pixmap.isNull() ? QSize() : pixmap.deviceIndependentSize().toSize();
}

void PreviewWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  fitImage();
}

void PreviewWindow::fitImage() {
  if (m_image.isNull())
    return;
  // Falls back to the window's size while the label has no area.
  const QSize room = m_imageLabel->contentsRect().size().isEmpty() ? size() : m_imageLabel->contentsRect().size();
  QImage shown = m_image;
  // Only shrinks: in 640 by 480, an image of 1000 by 500 becomes 640 by 320, while one of 200 by
  // 100 stays as it is.
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_imageLabel->setPixmap(QPixmap::fromImage(shown));
}

} // namespace vantorell
