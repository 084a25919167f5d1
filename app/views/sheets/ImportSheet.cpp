#include "views/sheets/ImportSheet.h"

#include "model/ConnectedPhone.h"
#include "model/ImportCountCache.h"
#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/backup/PhoneKey.h"
#include "model/browser/BrowserModel.h"
#include "platform/FreeSpace.h"
#include "platform/PhotosLibrary.h"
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
    : SheetDialog(model, std::move(sheet), parent), fields_(std::move(start)) {
  auto *content = new QWidget;
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  // Nothing new.
  emptyText_ = plainLabel(QString());
  emptyText_->setWordWrap(true);
  makeSecondary(emptyText_);
  stack->addWidget(emptyText_);

  // Where.
  where_ = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  auto *card = new DialogCardContent;
  auto *folderRow = new QWidget;
  auto *folderLine = new QHBoxLayout(folderRow);
  folderLine->setContentsMargins(0, 0, 0, 0);
  folderText_ = new PathText(QString(), QStringLiteral("No folder chosen"));
  chooseButton_ = new QPushButton(QStringLiteral("Choose…"));
  chooseButton_->setAutoDefault(false);
  folderLine->addWidget(folderText_, 1);
  folderLine->addWidget(chooseButton_);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, folderRow));

  byMonthBox_ = new QCheckBox;
  card->addRow(DialogRow(QString(), Qt::AlignVCenter, byMonthBox_));

  auto *photosRow = new QWidget;
  auto *photosLines = new QVBoxLayout(photosRow);
  photosLines->setContentsMargins(0, 0, 0, 0);
  photosLines->setSpacing(2);
  addToPhotosBox_ = new QCheckBox(QStringLiteral("Also add to the Pictures and Videos folders"));
  photosCaption_ =
      plainLabel(QStringLiteral("This copy of the app can't add to the Pictures and Videos folders; an installed copy can."), TextStyle::caption);
  photosCaption_->setWordWrap(true);
  makeSecondary(photosCaption_);
  photosLines->addWidget(addToPhotosBox_);
  photosLines->addWidget(photosCaption_);
  card->addRow(DialogRow(QString(), Qt::AlignTop, photosRow));
  where_->setContent(card);
  stack->addWidget(where_);

  // After importing.
  after_ = new FormSection(QStringLiteral("After importing"), QStringLiteral("checkmark.circle"));
  auto *afterBox = new QWidget;
  auto *afterLines = new QVBoxLayout(afterBox);
  afterLines->setContentsMargins(0, 0, 0, 0);
  afterLines->setSpacing(8);
  deleteAfterBox_ = new QCheckBox(QStringLiteral("Delete the imported files from the phone"));
  revealBox_ = new QCheckBox(QStringLiteral("Show in File Manager"));
  afterLines->addWidget(deleteAfterBox_);
  afterLines->addWidget(revealBox_);
  after_->setContent(afterBox);
  stack->addWidget(after_);

  status_ = new SheetStatus;
  Setup setup;
  setup.title = importTitle(0, true);
  setup.symbol = QStringLiteral("square.and.arrow.down.on.square");
  build(setup, content, status_);

  cancelButton_ = addAction(QStringLiteral("Cancel"));
  importButton_ = addAction(QString());
  setCancelAction(cancelButton_);

  connect(cancelButton_, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(importButton_, &QPushButton::clicked, this, &ImportSheet::start);
  connect(chooseButton_, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of an import"); });
  connect(byMonthBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.byMonth = on; });
  connect(addToPhotosBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.addToPhotos = on; });
  connect(deleteAfterBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.deleteAfter = on; });
  connect(revealBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.reveal = on; });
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
  return phone ? phone->name() : QStringLiteral("the phone");
}

bool ImportSheet::firstTime() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  // No phone: the empty key, which the history never holds.
  return !phone || ImportCountCache::count(phoneKey(*phone)) == 0;
}

qint64 ImportSheet::totalSize() const {
  qint64 total = 0;
  for (const Entry &entry : pending())
    total += entry.size;
  return total;
}

std::optional<qint64> ImportSheet::freeSpace() const {
  return FreeSpace::shared().freeSpace(fields_.folder.toLocalFile());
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

QString ImportSheet::sourceLine(const QString &phone, qint64 total) {
  QString line = QStringLiteral("From ") + phone;
  if (total >= 1)
    line += QStringLiteral(" · ") + byteString(total);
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
  setHeader(importTitle(count, nothing || firstTime()), sourceLine(phone, total));

  emptyText_->setText(QStringLiteral("Every photo and video on ") + phone + QStringLiteral(" is already imported."));
  emptyText_->setVisible(nothing);
  where_->setVisible(!nothing);
  after_->setVisible(!nothing);

  folderText_->setPath(fields_.folder.toLocalFile());
  byMonthBox_->setText(buttonText(byMonthTitle(Clock::shared().wallNow())));
  photosCaption_->setVisible(!PhotosLibrary::shared().canAsk());
  {
    const QSignalBlocker byMonthBlock(byMonthBox_);
    const QSignalBlocker photosBlock(addToPhotosBox_);
    const QSignalBlocker deleteBlock(deleteAfterBox_);
    const QSignalBlocker revealBlock(revealBox_);
    byMonthBox_->setChecked(fields_.byMonth);
    addToPhotosBox_->setChecked(fields_.addToPhotos);
    deleteAfterBox_->setChecked(fields_.deleteAfter);
    revealBox_->setChecked(fields_.reveal);
  }

  const std::optional<qint64> free = freeSpace();
  const bool tight = free && *free < total;
  const QString place = CopyProgressText::macLabel(fields_.folder);
  std::optional<QString> error;
  std::optional<QString> note;
  if (tight)
    error = notEnoughRoomText(total, *free) + QStringLiteral(" in ") + place;
  if (free)
    note = byteString(*free) + QStringLiteral(" free in ") + place;
  status_->set(error, note);

  cancelButton_->setText(nothing ? QStringLiteral("Done") : QStringLiteral("Cancel"));
  importButton_->setText(buttonText(importButtonTitle(count)));
  importButton_->setVisible(!nothing);
  importButton_->setEnabled(!tight);
  setDefaultAction(nothing ? nullptr : importButton_);
  fitStatus();
}

void ImportSheet::showEvent(QShowEvent *event) {
  refresh();
  SheetDialog::showEvent(event);
}

QCoro::Task<void> ImportSheet::choose() {
  const QPointer<ImportSheet> self(this);
  QCoro::Task<QList<QUrl>> panel =
      Dialogs::shared().openPanel(OpenPanelOptions::folder(fields_.folder, QStringLiteral("Choose")), this);
  const QList<QUrl> chosen = co_await panel;
  if (!self || chosen.isEmpty())
    co_return;
  fields_.folder = chosen.front();
  refresh();
}

void ImportSheet::start() {
  if (pending().empty() || tooLittleRoom())
    return;
  const Fields chosen = fields_;
  Prefs::setImportFolder(chosen.folder);
  Prefs::setImportByMonth(chosen.byMonth);
  // A folder that can't be made is the import's to report.
  if (const QString path = chosen.folder.toLocalFile(); !path.isEmpty())
    QDir().mkpath(path);
  dismiss();
  SheetJobs::shared().importNew(chosen.folder, chosen.byMonth, chosen.deleteAfter, chosen.reveal, chosen.addToPhotos);
}

} // namespace vantorell
