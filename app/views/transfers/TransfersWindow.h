#pragma once
// The application's transfers window: the transfers list with no browser
// window of its own, taking the whole window. One at a time; the window
// factory brings it forward. Deletes itself when closed.

#include <QMainWindow>

namespace vantorell {

class TransfersList;

class TransfersWindow : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int kMinimumWidth = 380;
  static constexpr int kMinimumHeight = 300;
  static constexpr int kIdealWidth = 460;
  static constexpr int kIdealHeight = 520;

  explicit TransfersWindow(QWidget *parent = nullptr);

  TransfersList *list() const { return m_list; }

private:
  TransfersList *m_list;
};

} // namespace vantorell
