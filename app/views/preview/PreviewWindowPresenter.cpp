/*
 * Fills one reused preview window with an image or a text, then places it if hidden, shows it and
 * brings it to the front.
 */
#include "views/preview/PreviewWindowPresenter.h"

#include "views/preview/PreviewWindow.h"

#include <QApplication>

namespace vantorell {

PreviewWindowPresenter &PreviewWindowPresenter::shared() {
  static PreviewWindowPresenter *const presenter = new PreviewWindowPresenter;
  return *presenter;
}

PreviewWindow *PreviewWindowPresenter::ensureWindow() {
  if (!m_window) {
    m_window = new PreviewWindow;
    // Closing deletes the window, which nulls the QPointer m_window, so the next preview makes a
    // new one.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
  }
  return m_window;
}

void PreviewWindowPresenter::present(PreviewWindow *window) {
  // Tested before show(), because afterwards the window counts as visible and would never be
  // placed.
  if (!window->isVisible()) {
    const QWidget *from = QApplication::activeWindow();
    window->placeNear(from && from != window ? from : nullptr);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void PreviewWindowPresenter::showImage(const QImage &image, const QString &title) {
  PreviewWindow *window = ensureWindow();
  window->showImage(image, title);
  present(window);
}

void PreviewWindowPresenter::showText(const QString &text, const QString &title) {
  PreviewWindow *window = ensureWindow();
  window->showText(text, title);
  present(window);
}

void PreviewWindowPresenter::close() {
  if (m_window)
    m_window->close();
}

} // namespace vantorell
