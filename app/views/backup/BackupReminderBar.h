#pragma once
// The thin bar across the top of a browser window's files that says the
// open phone's last complete backup is old: "Last backup of Pixel was 31
// days ago.", a "Back Up" button, and a close button ("Not now") that puts
// the reminder off for a week. Whether it shows at all is the backup
// center's rule (see BackupReminderBarHost); the bar only shows and asks.

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace vantorell {

class ConnectedPhone;
class ElidedLabel;
class IconButton;

class BackupReminderBar : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSnoozeDays = 7;

  BackupReminderBar(std::shared_ptr<ConnectedPhone> phone, qint64 days, std::function<void()> backUp,
                    QWidget *parent = nullptr);

  static QString text(const QString &phoneName, qint64 days);

  const std::shared_ptr<ConnectedPhone> &phone() const { return m_phone; }
  qint64 days() const { return m_days; }
  ElidedLabel *textLabel() const { return m_text; }
  QPushButton *backUpButton() const { return m_backUp; }
  IconButton *notNowButton() const { return m_notNow; }

  // "Not now": snoozes the phone's reminder for a week, under its serial, or
  // its device id when the serial is empty.
  void snooze();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::shared_ptr<ConnectedPhone> m_phone;
  qint64 m_days;
  std::function<void()> m_action;
  ElidedLabel *m_text;
  QPushButton *m_backUp;
  IconButton *m_notNow;
};

} // namespace vantorell
