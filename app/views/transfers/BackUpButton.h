#pragma once
// The toolbar's Back Up button: opens the window's backup sheet, or, while a
// backup of the open phone is under way or waits for the phone, the window's
// transfers popover. Its help tells the state of the phone's backups. It is
// rebuilt when the phone center's state or phone, the backup records, the
// job list or a backup job's state changes. Main thread only.

#include "views/transfers/ToolbarLabelButton.h"

#include <QPointer>

namespace vantorell {

class BrowserModel;
class PhoneCenter;
class TransfersFeed;

class BackUpButton : public ToolbarLabelButton {
  Q_OBJECT
public:
  BackUpButton(BrowserModel &model, TransfersFeed &feed, QWidget *parent = nullptr);

  // The help for the current state, by the first rule that applies.
  QString help() const;
  // A backup of the open phone is under way (as of the last rebuild).
  bool backupRunning() const { return m_running; }

  void refresh();

private:
  void press();

  QPointer<BrowserModel> m_model;
  PhoneCenter &m_center;
  TransfersFeed &m_feed;
  bool m_running = false;
};

} // namespace vantorell
