/*
 * Builds the transfers window around one list that has no browser model, sets its minimum and
 * preferred sizes, then fits it to the screen.
 */
#include "views/transfers/TransfersWindow.h"

#include "views/design/ScreenFit.h"
#include "views/transfers/TransfersList.h"

namespace vantorell {

TransfersWindow::TransfersWindow(QWidget *parent)
    : QMainWindow(parent), m_list(new TransfersList(nullptr, true, this)) {
  // Closing deletes the window, so it must be made with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("transfers"));
  setWindowTitle(QStringLiteral("Transfers"));
  setCentralWidget(m_list);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kIdealWidth, kIdealHeight);
  fitToScreen(*this);
}

} // namespace vantorell
