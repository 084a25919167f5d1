/*
 * Builds one known phone's row: its name, its details and its backup line on the left, its buttons
 * on the right. All texts are worked out once, in the constructor, from the record passed in, the
 * import count and the stored backup. The caller chooses between two forms: Rename and Forget, or
 * a name field with Save. The row changes no record itself; clicks and typing go out as signals.
 * The accessible names come last, because they depend on which controls were made.
 */
#include "views/settings/PhoneSettingsRow.h"

#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupRules.h"
#include "model/phone/ImportCountCache.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"
#include "model/text/ShownText.h"
#include "platform/FolderPresence.h"
#include "views/design/AccessibleWords.h"
#include "views/design/PlainText.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorell {

// An empty local name counts as none, so the row falls back to the phone's own name.
QString PhoneSettingsRow::displayName(const PhoneRecords::Record &record) {
  return record.localName && !record.localName->isEmpty() ? *record.localName : record.name;
}

QString PhoneSettingsRow::detailsLine(const PhoneRecords::Record &record, const LocaleDates &dates, qsizetype imports) {
  // A serial of ABCD123456 is shown as "Serial …123456"; one of six characters or fewer appears
  // whole. Only a count of exactly 1 takes the singular, so zero reads "0 imports".
  return QStringLiteral("Serial …") + record.serial.right(6) + QStringLiteral(" · last connected ") +
         dates.format(record.lastConnected) + QStringLiteral(" · ") + sentenceLocale().toString(qlonglong(imports)) +
         (imports == 1 ? QStringLiteral(" import") : QStringLiteral(" imports"));
}

PhoneSettingsRow::PhoneSettingsRow(const PhoneRecords::Record &record, const LocaleDates &dates, const QDateTime &now,
                                   bool renaming, const QString &newName, QWidget *parent)
    : QWidget(parent), m_serial(record.serial), m_name(plainLabel(ShownText::name(displayName(record)))),
      m_details(plainLabel(detailsLine(record, dates, ImportCountCache::count(record.key)), TextStyle::caption)),
      m_backup(plainLabel(QString(), TextStyle::caption)) {
  // The backup is looked up by serial, the import count above by the record's key. Without a
  // backup the optional is empty, and settingsLine() is still asked for the line.
  const std::optional<BackupRecord> backup = BackupStore::record(record.serial);
  m_backup->setText(BackupRules::settingsLine(backup, now));
  makeSecondary(m_details);
  makeSecondary(m_backup);

  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The texts take the room the buttons leave (the space after them reads
  // as the spacer) and wrap only where it is too little, so the row is never
  // wider than the pane.
  for (QLabel *text : {m_name, m_details, m_backup}) {
    text->setWordWrap(true);
    texts->addWidget(text);
  }
  line->addLayout(texts, 1);

  // The button is made only once a backup has run; until then its pointer is null, which the
  // choice of the first button below relies on.
  if (backup && backup->lastRun) {
    // The folder named by the stored record is only ever opened.
    const QString folder = backup->folder;
    // A drive that doesn't answer at once counts as not there.
    const bool there = !folder.isEmpty() && folderThereWithin(folder).value_or(false);
    m_showInFileManager = new QPushButton(QStringLiteral("Show in File Manager"));
    m_showInFileManager->setAutoDefault(false);
    m_showInFileManager->setEnabled(there);
    // An enabled button shows the folder's path. A disabled one names the missing drive: a volume
    // called Photos gives “On “Photos”, which isn't connected”, and without a stored name it says
    // "a drive".
    m_showInFileManager->setToolTip(plainToolTip(there ? ShownText::path(homeAbbreviated(folder))
                                                       : QStringLiteral("On “") +
                                                             backup->volumeName.value_or(QStringLiteral("a drive")) +
                                                             QStringLiteral("”, which isn't connected")));
    // The folder is captured by value, because the click comes long after this constructor's
    // locals are gone.
    connect(m_showInFileManager, &QPushButton::clicked, this,
            [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    line->addWidget(m_showInFileManager);
  }

  if (renaming) {
    m_field = new QLineEdit(newName);
    m_field->setPlaceholderText(QStringLiteral("Name"));
    m_field->setAccessibleName(QStringLiteral("Name"));
    m_field->setFixedWidth(140);
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setAutoDefault(false);
    // textEdited reports typing only, not text set by code, so filling the field never comes back
    // as an edit.
    connect(m_field, &QLineEdit::textEdited, this, &PhoneSettingsRow::nameEdited);
    // Return in the field does the same as the Save button.
    connect(m_field, &QLineEdit::returnPressed, this, &PhoneSettingsRow::saveClicked);
    connect(m_save, &QPushButton::clicked, this, &PhoneSettingsRow::saveClicked);
    line->addWidget(m_field);
    line->addWidget(m_save);
  } else {
    m_rename = new QPushButton(QStringLiteral("Rename"));
    m_rename->setAutoDefault(false);
    m_forget = new QPushButton(QStringLiteral("Forget"));
    m_forget->setAutoDefault(false);
    m_forget->setToolTip(plainToolTip(QStringLiteral(
        "Forget this phone and its import history: everything counts as new again. A backup folder stays where it "
        "is.")));
    connect(m_rename, &QPushButton::clicked, this, &PhoneSettingsRow::renameClicked);
    connect(m_forget, &QPushButton::clicked, this, &PhoneSettingsRow::forgetClicked);
    line->addWidget(m_rename);
    line->addWidget(m_forget);
  }

  // The keys reach only the buttons: each says which phone it acts on, and
  // the row's first button is read with the row's lines too.
  const QString phone = ShownText::visible(displayName(record));
  const QString lines = phone + QStringLiteral(". ") + m_details->text() + QStringLiteral(". ") + m_backup->text();
  if (m_rename)
    m_rename->setAccessibleName(QStringLiteral("Rename ") + phone);
  if (m_forget)
    m_forget->setAccessibleName(QStringLiteral("Forget ") + phone);
  // Replaces the plain "Name" set above. It uses the phone's own name, not the local one that is
  // being edited.
  if (m_field)
    m_field->setAccessibleName(QStringLiteral("New name for ") + ShownText::visible(record.name));
  // Null when the row is being renamed and has no backup button; no control then carries the row's
  // lines.
  QWidget *first = m_showInFileManager ? static_cast<QWidget *>(m_showInFileManager)
                   : m_rename          ? static_cast<QWidget *>(m_rename)
                                       : nullptr;
  // Qt offers the tooltip as the description only while none is set, so setting one would hide it
  // from screen readers. It is therefore appended here; Rename has no tooltip and gets the lines
  // alone.
  if (first)
    first->setAccessibleDescription(first->toolTip().isEmpty()
                                        ? lines
                                        : lines + QStringLiteral(". ") + AccessibleWords::plainWords(first->toolTip()));
}

} // namespace vantorell
