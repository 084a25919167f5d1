/*
 * Keeps at most one reminder bar in its layout, in step with what the backup center's rule
 * answers. The constructor leads changes of the records, the phone and the jobs to refresh(),
 * which asks the rule, leaves a matching bar alone and otherwise replaces it whole.
 */
#include "views/backup/BackupReminderBarHost.h"

#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "views/backup/BackupReminderBar.h"
#include "views/design/AccessibleElement.h"
#include "views/design/ElidedLabel.h"

#include <QVBoxLayout>

namespace vantorell {

BackupReminderBarHost::BackupReminderBarHost(PhoneCenter &center, std::function<void()> backUp, QWidget *parent)
    : QWidget(parent), m_center(center), m_backUp(std::move(backUp)), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Queued delivery also keeps a click on the bar's own close button from replacing the bar in the
  // middle of its handler, when the snooze raises a revision change.
  auto later = [this] { refresh(); };
  connect(&BackupCenter::shared(), &BackupCenter::revisionChanged, this, later, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::stateChanged, this, later, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::phoneChanged, this, later, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::revisionChanged, this, later, Qt::QueuedConnection);
  TransferCenterInterface::shared().onJobsChanged(this, later, Qt::QueuedConnection);
  refresh();
}

void BackupReminderBarHost::refresh() {
  std::optional<BackupCenter::Reminder> reminder =
      BackupCenter::reminderFor(m_center.state(), m_center.phone(), TransferCenterInterface::shared().jobs());
  // The text is compared too, because a phone's name can change while its object and the day count
  // stay the same.
  const bool same = reminder && m_bar && reminder->phone == m_bar->phone() && reminder->days == m_bar->days() &&
                    reminder->phone &&
                    m_bar->textLabel()->text() == BackupReminderBar::text(reminder->phone->name(), reminder->days);
  if (same)
    return;
  if (m_bar) {
    m_layout->removeWidget(m_bar);
    // Hidden at once, since deleteLater leaves the widget alive until the event loop turns.
    m_bar->hide();
    m_bar->deleteLater();
    m_bar = nullptr;
  }
  if (reminder) {
    m_bar = new BackupReminderBar(reminder->phone, reminder->days, m_backUp, this);
    m_layout->addWidget(m_bar);
    // Said when it comes, as a notice is.
    AccessibleElement::announce(m_bar);
  }
  // Without a bar the empty layout takes no room.
}

} // namespace vantorell
