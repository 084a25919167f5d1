#include "views/settings/PhoneSettingsRow.h"

#include "model/ImportCountCache.h"
#include "model/backup/BackupRules.h"
#include "model/backup/BackupStore.h"
#include "model/browser/LocaleDates.h"
#include "views/design/PlainText.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorell {

QString PhoneSettingsRow::displayName(const PhoneRecords::Record &record) {
  return record.localName && !record.localName->isEmpty() ? *record.localName : record.name;
}

QString PhoneSettingsRow::detailsLine(const PhoneRecords::Record &record, const LocaleDates &dates,
                                      qsizetype imports) {
  return QStringLiteral("Serial …") + record.serial.right(6) + QStringLiteral(" · last connected ") +
         dates.format(record.lastConnected) + QStringLiteral(" · ") + QLocale().toString(qlonglong(imports)) +
         (imports == 1 ? QStringLiteral(" import") : QStringLiteral(" imports"));
}

PhoneSettingsRow::PhoneSettingsRow(const PhoneRecords::Record &record, const LocaleDates &dates,
                                   const QDateTime &now, bool renaming, const QString &newName, QWidget *parent)
    : QWidget(parent), serial_(record.serial), name_(plainLabel(displayName(record))),
      details_(plainLabel(detailsLine(record, dates, ImportCountCache::count(record.key)), TextStyle::caption)),
      backup_(plainLabel(QString(), TextStyle::caption)) {
  const std::optional<BackupRecord> backup = BackupStore::record(record.serial);
  backup_->setText(BackupRules::settingsLine(backup, now));
  makeSecondary(details_);
  makeSecondary(backup_);

  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The texts take the room the buttons leave (the space after them reads
  // as the spacer) and wrap only where it is too little, so the row is never
  // wider than the pane.
  for (QLabel *text : {name_, details_, backup_}) {
    text->setWordWrap(true);
    texts->addWidget(text);
  }
  line->addLayout(texts, 1);

  if (backup && backup->lastRun) {
    // The folder named by the stored record is only ever opened.
    const QString folder = backup->folder;
    const bool there = !folder.isEmpty() && QFileInfo::exists(folder);
    showInFinder_ = new QPushButton(QStringLiteral("Show in File Manager"));
    showInFinder_->setAutoDefault(false);
    showInFinder_->setEnabled(there);
    showInFinder_->setToolTip(plainToolTip(there ? folder
                                 : QStringLiteral("On “") +
                                       backup->volumeName.value_or(QStringLiteral("a drive")) +
                                       QStringLiteral("”, which isn't connected")));
    connect(showInFinder_, &QPushButton::clicked, this,
            [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    line->addWidget(showInFinder_);
  }

  if (renaming) {
    field_ = new QLineEdit(newName);
    field_->setPlaceholderText(QStringLiteral("Name"));
    field_->setAccessibleName(QStringLiteral("Name"));
    field_->setFixedWidth(140);
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setAutoDefault(false);
    connect(field_, &QLineEdit::textEdited, this, &PhoneSettingsRow::nameEdited);
    connect(field_, &QLineEdit::returnPressed, this, &PhoneSettingsRow::saveClicked);
    connect(save_, &QPushButton::clicked, this, &PhoneSettingsRow::saveClicked);
    line->addWidget(field_);
    line->addWidget(save_);
  } else {
    rename_ = new QPushButton(QStringLiteral("Rename"));
    rename_->setAutoDefault(false);
    forget_ = new QPushButton(QStringLiteral("Forget"));
    forget_->setAutoDefault(false);
    forget_->setToolTip(plainToolTip(QStringLiteral(
        "Forget this phone and its import history: everything counts as new again. A backup folder stays where it "
        "is.")));
    connect(rename_, &QPushButton::clicked, this, &PhoneSettingsRow::renameClicked);
    connect(forget_, &QPushButton::clicked, this, &PhoneSettingsRow::forgetClicked);
    line->addWidget(rename_);
    line->addWidget(forget_);
  }
}

} // namespace vantorell
