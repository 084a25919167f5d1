/*
 * A toolbar button whose enabled state, help and press follow the phone and its backup jobs.
 * Signals from the phone center, the backup records and the job watch lead to refresh(), which
 * works the state out afresh, so the order in which they come does not matter. A press acts on the
 * running flag left by the last refresh, while help() looks the job up again when it is called.
 */
#include "views/transfers/BackUpButton.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupRules.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "task/Clock.h"
#include "views/transfers/TransfersFeed.h"

#include <QTimeZone>

namespace vantorell {

BackUpButton::BackUpButton(BrowserModel &model, TransfersFeed &feed, QWidget *parent)
    : ToolbarLabelButton(QStringLiteral("Back Up"), QStringLiteral("clock.arrow.circlepath"), parent), m_model(&model),
      m_center(model.phoneCenter()), m_feed(feed) {
  setObjectName(QStringLiteral("backUpButton"));
  connect(this, &QPushButton::clicked, this, &BackUpButton::press);
  connect(&m_center, &PhoneCenter::stateChanged, this, &BackUpButton::refresh);
  connect(&m_center, &PhoneCenter::phoneChanged, this, &BackUpButton::refresh);
  connect(&BackupCenter::shared(), &BackupCenter::revisionChanged, this, &BackUpButton::refresh);
  JobWatch &watch = m_feed.jobWatch();
  connect(&watch, &JobWatch::jobsChanged, this, &BackUpButton::refresh);
  connect(&watch, &JobWatch::jobChanged, this,
          [this](const std::shared_ptr<TransferJob> &job, JobWatch::Change change) {
            // Only a backup's snapshot or waiting change leads to a refresh from here; reports
            // about other jobs are dropped.
            if (job->direction() == TransferJob::Direction::backup &&
                (change == JobWatch::Change::snapshot || change == JobWatch::Change::waiting))
              refresh();
          });
  // Signals tell only of changes, so the state at construction is read here.
  refresh();
}

void BackUpButton::refresh() {
  const bool ready = m_center.state().is(PhoneState::Kind::ready);
  const auto &phone = m_center.phone();
  m_running = phone && BackupCenter::activeJobIn(phoneKey(*phone), m_feed.jobs()) != nullptr;
  setEnabled(ready);
  setLabelEnabled(ready);
  const QString text = help();
  // Set only when the text differs, since a refresh can come with each snapshot of a running
  // backup.
  if (toolTip() != text) {
    setToolTip(text);
    setAccessibleDescription(text);
  }
}

QString BackUpButton::help() const {
  // The first rule that holds wins: not ready, then running, then a last backup, then the plain
  // offer. A ready phone with a completed backup thus shows its day, and one being backed up again
  // shows the running text instead.
  if (!m_center.state().is(PhoneState::Kind::ready))
    return QStringLiteral("Connect and unlock a phone to back it up");
  const auto &phone = m_center.phone();
  if (phone && BackupCenter::activeJobIn(phoneKey(*phone), m_feed.jobs()))
    return QStringLiteral("Backing up now: open Transfers");
  if (phone) {
    const std::optional<BackupRecord> record = BackupStore::record(storeKey(*phone));
    // Phones of one placeholder serial share one record: another's backup
    // is not this phone's last.
    if (record && record->key == phoneKey(*phone) && record->lastCompleted &&
        BackupCenter::runsAreThisPhones(*phone, record->folder))
      return QStringLiteral("Last backup ") +
             BackupRules::day(*record->lastCompleted, Clock::shared().wallNow(), QTimeZone::systemTimeZone());
  }
  return QStringLiteral("Back up ") + (phone ? phone->shownName() : QStringLiteral("the phone")) +
         QStringLiteral(" to this computer");
}

void BackUpButton::press() {
  if (!m_model)
    return;
  if (m_running)
    m_model->setShowTransfers(true);
  else
    m_model->sheets().setSheet(BrowserSheet::backup());
}

} // namespace vantorell
