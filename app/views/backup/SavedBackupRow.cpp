#include "views/backup/SavedBackupRow.h"

#include "model/backup/BackupRules.h"
#include "platform/MountWatcher.h"
#include "model/RevealNotice.h"
#include "task/Clock.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorell {

SavedBackupRow::SavedBackupRow(BackupRecord record, QWidget *parent)
    : QWidget(parent), record_(std::move(record)),
      name_(plainLabel(record_.name, TextStyle::body, this)), status_(nullptr),
      show_(new QPushButton(QStringLiteral("Show in File Manager"), this)) {
  QFont medium = name_->font();
  medium.setWeight(QFont::Medium);
  name_->setFont(medium);
  status_ = plainLabel(QString(), TextStyle::callout, this);
  makeSecondary(status_);
  show_->setAutoDefault(false);
  refresh();
  connect(&MountWatcher::shared(), &MountWatcher::changed, this, &SavedBackupRow::refresh);
  connect(show_, &QPushButton::clicked, this,
          [folder = record_.folder] { RevealNotice::openFolder(QUrl::fromLocalFile(folder)); });

  setMinimumHeight(56);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(name_);
  column->addWidget(status_);
  row->addLayout(column, 1);
  row->addSpacing(8);
  row->addWidget(show_, 0, Qt::AlignVCenter);
}

void SavedBackupRow::refresh() {
  const bool exists = QFileInfo::exists(record_.folder);
  status_->setText(statusLine(record_, exists, Clock::shared().wallNow()));
  show_->setEnabled(exists);
}

QString SavedBackupRow::statusLine(const BackupRecord &record, bool folderExists, const QDateTime &now) {
  if (folderExists)
    return BackupRules::lastLine(record, now).value_or(QStringLiteral("Not finished yet"));
  return QStringLiteral("On “") + record.volumeName.value_or(QStringLiteral("a drive")) +
         QStringLiteral("”, which isn't connected");
}

} // namespace vantorell
