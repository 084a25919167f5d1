#include "views/sheets/ImportSheet.h"

#include <algorithm>

#include "model/ConnectedPhone.h"
#include "model/ImportCountCache.h"
#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/backup/PhoneKey.h"
#include "model/browser/BrowserModel.h"
#include "platform/FreeSpace.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "model/Dialogs.h"
#include "model/text/CopyProgressText.h"
#include "views/design/DialogRow.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "model/text/Formatting.h"
#include "views/design/PathText.h"
#include "views/design/PlainText.h"
#include "views/design/SheetStatus.h"
#include "views/design/TextStyle.h"
#include "views/sheets/DialogCardContent.h"
#include "model/transfer/SheetJobs.h"
#include "views/sheets/WordCase.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

ImportSheet::ImportSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), m_fields(std::move(start)) {
  auto *content = new QWidget;
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  // Nothing new.
  m_emptyText = plainLabel(QString());
  m_emptyText->setWordWrap(true);
  makeSecondary(m_emptyText);
  stack->addWidget(m_emptyText);

  // Where.
  m_where = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  auto *card = new DialogCardContent;
  auto *folderRow = new QWidget;
  auto *folderLine = new QHBoxLayout(folderRow);
  folderLine->setContentsMargins(0, 0, 0, 0);
  m_folderText = new PathText(QString(), QStringLiteral("No folder chosen"));
  m_chooseButton = new QPushButton(QStringLiteral("Choose…"));
  m_chooseButton->setAutoDefault(false);
  folderLine->addWidget(m_folderText, 1);
  folderLine->addWidget(m_chooseButton);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, folderRow));

  m_byMonthBox = new QCheckBox;
  card->addRow(DialogRow(QString(), Qt::AlignVCenter, m_byMonthBox));

  auto *photosRow = new QWidget;
  auto *photosLines = new QVBoxLayout(photosRow);
  photosLines->setContentsMargins(0, 0, 0, 0);
  photosLines->setSpacing(2);
  m_addToPhotosBox = new QCheckBox(QStringLiteral("Also add to the Pictures and Videos folders"));
  photosLines->addWidget(m_addToPhotosBox);
  card->addRow(DialogRow(QString(), Qt::AlignTop, photosRow));
  m_where->setContent(card);
  stack->addWidget(m_where);

  // After importing.
  m_after = new FormSection(QStringLiteral("After importing"), QStringLiteral("checkmark.circle"));
  auto *afterBox = new QWidget;
  auto *afterLines = new QVBoxLayout(afterBox);
  afterLines->setContentsMargins(0, 0, 0, 0);
  afterLines->setSpacing(8);
  m_deleteAfterBox = new QCheckBox(QStringLiteral("Delete the imported files from the phone"));
  m_revealBox = new QCheckBox(QStringLiteral("Show in File Manager"));
  afterLines->addWidget(m_deleteAfterBox);
  afterLines->addWidget(m_revealBox);
  m_after->setContent(afterBox);
  stack->addWidget(m_after);

  m_status = new SheetStatus;
  Setup setup;
  setup.title = importTitle(0, true);
  setup.symbol = QStringLiteral("square.and.arrow.down.on.square");
  build(setup, content, m_status);

  m_cancelButton = addAction(QStringLiteral("Cancel"));
  m_importButton = addAction(QString());
  setCancelAction(m_cancelButton);

  connect(m_cancelButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_importButton, &QPushButton::clicked, this, &ImportSheet::start);
  connect(m_chooseButton, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of an import"); });
  connect(m_byMonthBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.byMonth = on; });
  connect(m_addToPhotosBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.addToPhotos = on; });
  connect(m_deleteAfterBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.deleteAfter = on; });
  connect(m_revealBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.reveal = on; });
  connect(&center(), &PhoneCenter::phoneChanged, this, &ImportSheet::refresh);
  refresh();
}

PhoneCenter &ImportSheet::center() const { return model() ? model()->phoneCenter() : PhoneCenter::shared(); }

void ImportSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  refresh();
}

QString ImportSheet::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  return phone ? phone->shownName() : QStringLiteral("the phone");
}

bool ImportSheet::firstTime() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  // No phone: the empty key, which the history never holds.
  return !phone || ImportCountCache::count(phoneKey(*phone)) == 0;
}

qint64 ImportSheet::totalSize() const {
  qint64 total = 0;
  for (const Entry &entry : pending())
    total += entry.knownSize().value_or(0);
  return total;
}

qint64 ImportSheet::unknownSizes() const {
  return std::ranges::count_if(pending(), [](const Entry &entry) { return !entry.knownSize(); });
}

std::optional<qint64> ImportSheet::freeSpace() const {
  return FreeSpace::shared().freeSpace(m_fields.folder.toLocalFile());
}

bool ImportSheet::tooLittleRoom() const {
  const std::optional<qint64> free = freeSpace();
  return free && *free < totalSize();
}

QString ImportSheet::importTitle(qint64 count, bool firstTime) {
  if (count <= 0)
    return QStringLiteral("Nothing New to Import");
  const QString number = QLocale().toString(count);
  if (firstTime)
    return QStringLiteral("Import All ") + number + QStringLiteral(" Photos and Videos");
  const QString noun = QStringLiteral("new photo and video");
  return QStringLiteral("Import ") + capitalizedWords(number + QLatin1Char(' ') + (count == 1 ? noun : plural(noun)));
}

QString ImportSheet::sourceLine(const QString &phone, qint64 total, bool someUnknown) {
  QString line = QStringLiteral("From ") + phone;
  if (total >= 1 || someUnknown)
    line += QStringLiteral(" · ") + sizeSumText(total, someUnknown, total >= 1);
  return line;
}

QString ImportSheet::importButtonTitle(qint64 count) {
  const QString noun = QStringLiteral("Item");
  return QStringLiteral("Import ") + QLocale().toString(count) + QLatin1Char(' ') + (count == 1 ? noun : plural(noun));
}

QString ImportSheet::byMonthTitle(const QDateTime &now) {
  const QDate today = now.toLocalTime().date();
  return QStringLiteral("Into subfolders by month (") + QString::asprintf("%04d/%02d", today.year(), today.month()) +
         QLatin1Char(')');
}

void ImportSheet::refresh() {
  const auto count = static_cast<qint64>(pending().size());
  const bool nothing = count == 0;
  const QString phone = phoneName();
  const qint64 total = totalSize();
  // The history is read only when there is something to import.
  setHeader(importTitle(count, nothing || firstTime()), sourceLine(phone, total, unknownSizes() > 0));

  m_emptyText->setText(QStringLiteral("Every photo and video on ") + phone + QStringLiteral(" is already imported."));
  m_emptyText->setVisible(nothing);
  m_where->setVisible(!nothing);
  m_after->setVisible(!nothing);

  m_folderText->setPath(m_fields.folder.toLocalFile());
  m_byMonthBox->setText(buttonText(byMonthTitle(Clock::shared().wallNow())));
  {
    const QSignalBlocker byMonthBlock(m_byMonthBox);
    const QSignalBlocker photosBlock(m_addToPhotosBox);
    const QSignalBlocker deleteBlock(m_deleteAfterBox);
    const QSignalBlocker revealBlock(m_revealBox);
    m_byMonthBox->setChecked(m_fields.byMonth);
    m_addToPhotosBox->setChecked(m_fields.addToPhotos);
    m_deleteAfterBox->setChecked(m_fields.deleteAfter);
    m_revealBox->setChecked(m_fields.reveal);
  }

  const std::optional<qint64> free = freeSpace();
  const bool tight = free && *free < total;
  const QString place = CopyProgressText::macLabel(m_fields.folder);
  std::optional<QString> error;
  std::optional<QString> note;
  if (tight)
    error = notEnoughRoomText(total, *free) + QStringLiteral(" in ") + place;
  if (free)
    note = byteString(*free) + QStringLiteral(" free in ") + place;
  m_status->set(error, note);

  m_cancelButton->setText(nothing ? QStringLiteral("Done") : QStringLiteral("Cancel"));
  m_importButton->setText(buttonText(importButtonTitle(count)));
  m_importButton->setVisible(!nothing);
  m_importButton->setEnabled(!tight);
  setDefaultAction(nothing ? nullptr : m_importButton);
  fitStatus();
}

void ImportSheet::showEvent(QShowEvent *event) {
  refresh();
  SheetDialog::showEvent(event);
}

QCoro::Task<void> ImportSheet::choose() {
  const QPointer<ImportSheet> self(this);
  QCoro::Task<QList<QUrl>> panel =
      Dialogs::shared().openPanel(OpenPanelOptions::folder(m_fields.folder, QStringLiteral("Choose")), this);
  const QList<QUrl> chosen = co_await panel;
  if (!self || chosen.isEmpty())
    co_return;
  m_fields.folder = chosen.front();
  refresh();
}

void ImportSheet::start() {
  if (pending().empty() || tooLittleRoom())
    return;
  const Fields chosen = m_fields;
  Prefs::setImportFolder(chosen.folder);
  Prefs::setImportByMonth(chosen.byMonth);
  // A folder that can't be made is the import's to report.
  if (const QString path = chosen.folder.toLocalFile(); !path.isEmpty())
    QDir().mkpath(path);
  dismiss();
  SheetJobs::shared().importNew(chosen.folder, chosen.byMonth, chosen.deleteAfter, chosen.reveal, chosen.addToPhotos);
}

} // namespace vantorell
