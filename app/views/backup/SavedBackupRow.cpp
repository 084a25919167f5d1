/*
 * Shows one backup record and keeps asking whether its folder can be reached. The constructor,
 * showEvent, a mount change and a timed wait all end in refresh, which sets the status line and
 * the button. While the folder isn't there, refresh starts a single wait that calls it again. That
 * wait is detached and can outlive the row, so it holds a QPointer and a cancel token instead of
 * relying on the row.
 */
#include "views/backup/SavedBackupRow.h"

#include "model/backuprules/BackupRules.h"
#include "model/notices/RevealNotice.h"
#include "model/text/ShownText.h"
#include "platform/FolderPresence.h"
#include "platform/MountWatcher.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorell {

SavedBackupRow::SavedBackupRow(BackupRecord record, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)),
      m_name(plainLabel(ShownText::name(m_record.name), TextStyle::body, this)), m_status(nullptr),
      m_show(new QPushButton(QStringLiteral("Show in File Manager"), this)) {
  QFont medium = m_name->font();
  medium.setWeight(QFont::Medium);
  m_name->setFont(medium);
  m_status = plainLabel(QString(), TextStyle::callout, this);
  makeSecondary(m_status);
  m_show->setAutoDefault(false);
  // refresh writes to m_status and m_show, so both must exist by now.
  refresh();
  connect(&MountWatcher::shared(), &MountWatcher::changed, this, &SavedBackupRow::refresh);
  connect(m_show, &QPushButton::clicked, this,
          [folder = m_record.folder] { RevealNotice::openFolder(QUrl::fromLocalFile(folder)); });

  setMinimumHeight(56);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(m_name);
  column->addWidget(m_status);
  row->addLayout(column, 1);
  row->addSpacing(8);
  row->addWidget(m_show, 0, Qt::AlignVCenter);
}

void SavedBackupRow::refresh() {
  // No answer counts like a missing folder for the button and the next try; only the status text
  // tells them apart.
  const std::optional<bool> there = folderThereWithin(m_record.folder);
  setPlainText(m_status, statusLine(m_record, there, Clock::shared().wallNow()));
  m_show->setEnabled(there.value_or(false));
  if (!there.value_or(false))
    askAgainLater();
}

SavedBackupRow::~SavedBackupRow() { m_gone.cancel(); }

void SavedBackupRow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  refresh();
}

void SavedBackupRow::askAgainLater() {
  if (m_askingAgain)
    return;
  m_askingAgain = true;
  // The lambda captures nothing: a coroutine keeps its parameters in its frame, but captures would
  // go with the lambda object when this function returns.
  auto again = [](QPointer<SavedBackupRow> row, CancelToken gone) -> Task<void> {
    // Bound first: no temporary of the call lives across the suspension.
    auto waiting = Clock::shared().sleepFor(kAskAgain, gone);
    co_await waiting;
    if (!row || gone.isCancelled())
      co_return;
    // Cleared before refresh, whose call to askAgainLater would otherwise return at once and end
    // the asking.
    row->m_askingAgain = false;
    // A row out of sight asks again when it is shown.
    if (row->isVisible())
      row->refresh();
  };
  startDetached(again(QPointer<SavedBackupRow>(this), m_gone), "ask again whether a backup's drive is there");
}

QString SavedBackupRow::statusLine(const BackupRecord &record, std::optional<bool> folderThere, const QDateTime &now) {
  if (folderThere.value_or(false))
    return BackupRules::lastLine(record, now).value_or(QStringLiteral("Not finished yet"));
  return QStringLiteral("On “") + record.volumeName.value_or(QStringLiteral("a drive")) +
         (folderThere ? QStringLiteral("”, which isn't connected") : QStringLiteral("”, which isn't answering"));
}

} // namespace vantorell
