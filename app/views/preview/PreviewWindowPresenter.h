#pragma once
// The Preview command's previews in the one PreviewWindow of the application, made
// when first needed and deleted when closed. The shell installs it as
// PreviewPresenter::shared(). Main thread only.

#include "model/desktop/PreviewPresenter.h"
#include "views/preview/PreviewWindow.h"

#include <QPointer>

namespace vantorell {

class PreviewWindowPresenter final : public PreviewPresenter {
public:
  static PreviewWindowPresenter &shared();

  void showImage(const QImage &image, const QString &title) override;
  void showText(const QString &text, const QString &title) override;
  void close() override;
  PreviewWindow *window() const override { return m_window; }

private:
  PreviewWindow *ensureWindow();
  // Opens the window beside the active one unless it is open already (then
  // it stays where the user put it), raises and activates it.
  void present(PreviewWindow *window);

  QPointer<PreviewWindow> m_window;
};

} // namespace vantorell
