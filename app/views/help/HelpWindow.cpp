#include "views/help/HelpWindow.h"

#include "views/help/HelpView.h"

namespace vantorell {

HelpWindow::HelpWindow(QWidget *parent) : QMainWindow(parent), view_(new HelpView) {
  setObjectName(QStringLiteral("help"));
  setWindowTitle(QStringLiteral("Vantorell Help"));
  setCentralWidget(view_);
  resize(820, 560);
}

} // namespace vantorell
