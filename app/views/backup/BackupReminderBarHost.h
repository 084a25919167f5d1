#pragma once
// The place of the backup reminder in a browser window: holds a
// BackupReminderBar while the backup center's rule gives the window's phone a
// reminder, and nothing (taking no room) otherwise. It asks again after
// every change of the phone, its state, the backup records or snoozes, and
// the job list, once the change is done.

#include "model/backup/BackupCenter.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vantorell {

class BackupReminderBar;
class PhoneCenter;

class BackupReminderBarHost : public QWidget {
  Q_OBJECT
public:
  BackupReminderBarHost(PhoneCenter &center, std::function<void()> backUp, QWidget *parent = nullptr);

  // The bar shown now, if any.
  BackupReminderBar *bar() const { return m_bar; }
  // Asks the rule again and shows, changes or removes the bar.
  void refresh();

private:
  PhoneCenter &m_center;
  std::function<void()> m_backUp;
  QVBoxLayout *m_layout;
  BackupReminderBar *m_bar = nullptr;
};

} // namespace vantorell
