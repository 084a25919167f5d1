/*
 * Puts a HelpView into a main window; fitToScreen comes after resize, so it works on the 820 by
 * 560 size.
 */
#include "views/help/HelpWindow.h"

#include "views/design/ScreenFit.h"
#include "views/help/HelpView.h"

namespace vantorell {

HelpWindow::HelpWindow(QWidget *parent) : QMainWindow(parent), m_view(new HelpView) {
  setObjectName(QStringLiteral("help"));
  setWindowTitle(QStringLiteral("Vantorell Help"));
  setCentralWidget(m_view);
  resize(820, 560);
  fitToScreen(*this);
}

} // namespace vantorell
