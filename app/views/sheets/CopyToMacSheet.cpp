#include "views/sheets/CopyToMacSheet.h"

#include "model/ConnectedPhone.h"
#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/browser/BrowserModel.h"
#include "platform/FreeSpace.h"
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
#include "model/transfer/SameNameRoad.h"
#include "model/transfer/SheetTransfers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

QString copyToMacSameNamesTitle(SameNames rule) {
  switch (rule) {
  case SameNames::ask: return QStringLiteral("Ask what to do");
  case SameNames::keepBoth: return QStringLiteral("Keep both");
  case SameNames::replace: return QStringLiteral("Replace");
  case SameNames::skip: return QStringLiteral("Skip");
  }
  return QStringLiteral("Ask what to do");
}

} // namespace

CopyToMacSheet::CopyToMacSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), fields_(std::move(start)) {
  auto *content = new QWidget;
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  // Where.
  auto *where = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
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

  auto *intoRow = new QWidget;
  auto *intoLines = new QVBoxLayout(intoRow);
  intoLines->setContentsMargins(0, 0, 0, 0);
  intoLines->setSpacing(6);
  intoThis_ = new QRadioButton(QStringLiteral("Into this folder"));
  intoNew_ = new QRadioButton;
  auto *into = new QButtonGroup(intoRow);
  into->addButton(intoThis_);
  into->addButton(intoNew_);
  intoLines->addWidget(intoThis_);
  intoLines->addWidget(intoNew_);
  intoRow->setAccessibleName(QStringLiteral("Into"));
  card->addRow(DialogRow(QString(), Qt::AlignTop, intoRow));

  sameNamesBox_ = new QComboBox;
  for (SameNames rule : kAllSameNames)
    sameNamesBox_->addItem(copyToMacSameNamesTitle(rule), rawValue(rule));
  sameNamesBox_->setAccessibleName(QStringLiteral("Same names"));
  sameNamesBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto *sameNamesRow = new QWidget;
  auto *sameNamesLine = new QHBoxLayout(sameNamesRow);
  sameNamesLine->setContentsMargins(0, 0, 0, 0);
  sameNamesLine->addWidget(sameNamesBox_);
  sameNamesLine->addStretch(1);
  card->addRow(DialogRow(QStringLiteral("Same names"), Qt::AlignVCenter, sameNamesRow));
  where->setContent(card);
  stack->addWidget(where);

  // After copying.
  auto *after = new FormSection(QStringLiteral("After copying"), QStringLiteral("checkmark.circle"));
  auto *afterBox = new QWidget;
  auto *afterLines = new QVBoxLayout(afterBox);
  afterLines->setContentsMargins(0, 0, 0, 0);
  afterLines->setSpacing(8);
  deleteAfterBox_ = new QCheckBox(QStringLiteral("Delete the files from the phone"));
  QLabel *removed = plainLabel(QStringLiteral("Removed only after each file is copied."), TextStyle::caption);
  makeSecondary(removed);
  removed->setContentsMargins(20, 0, 0, 0);
  revealBox_ = new QCheckBox(QStringLiteral("Show the copied files in the file manager"));
  afterLines->addWidget(deleteAfterBox_);
  afterLines->addWidget(removed);
  afterLines->addWidget(revealBox_);
  after->setContent(afterBox);
  stack->addWidget(after);

  status_ = new SheetStatus;
  Setup setup;
  setup.title = QStringLiteral("Copy to Computer");
  setup.symbol = QStringLiteral("arrow.down.to.line");
  build(setup, content, status_);

  cancelButton_ = addAction(QStringLiteral("Cancel"));
  copyButton_ = addAction(QStringLiteral("Copy"));
  setCancelAction(cancelButton_);
  setDefaultAction(copyButton_);

  connect(cancelButton_, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(copyButton_, &QPushButton::clicked, this, &CopyToMacSheet::copy);
  connect(chooseButton_, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of a copy"); });
  connect(intoThis_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) {
      fields_.newFolder = false;
      refresh();
    }
  });
  connect(intoNew_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) {
      fields_.newFolder = true;
      refresh();
    }
  });
  connect(sameNamesBox_, &QComboBox::activated, this, [this](int index) {
    fields_.sameNames = sameNamesFromRaw(sameNamesBox_->itemData(index).toString()).value_or(SameNames::ask);
    refresh();
  });
  connect(deleteAfterBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.deleteAfter = on; });
  connect(revealBox_, &QCheckBox::toggled, this, [this](bool on) { fields_.reveal = on; });
  connect(&center(), &PhoneCenter::phoneChanged, this, &CopyToMacSheet::refresh);
  refresh();
}

PhoneCenter &CopyToMacSheet::center() const {
  return model() ? model()->phoneCenter() : PhoneCenter::shared();
}

void CopyToMacSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  refresh();
}

QString CopyToMacSheet::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  return phone ? phone->name() : QStringLiteral("the phone");
}

QString CopyToMacSheet::newFolderPath(const QString &folder, const QString &phoneName) {
  if (folder.isEmpty())
    return {};
  QStringList parts = phoneName.split(QLatin1Char('/'));
  for (QString &part : parts) {
    part.replace(QChar(u'\0'), QLatin1Char('_'));
    if (part == QStringLiteral(".") || part == QStringLiteral(".."))
      part = QStringLiteral("_");
  }
  QString base = folder;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
    base.chop(1);
  if (base == QStringLiteral("/"))
    base.clear();
  return base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString CopyToMacSheet::phoneKey(const ConnectedPhone &phone) {
  return phone.details.serial.isEmpty() ? phone.id : phone.details.serial;
}

QUrl CopyToMacSheet::target() const {
  if (!fields_.newFolder || fields_.folder.toLocalFile().isEmpty())
    return fields_.folder;
  return QUrl::fromLocalFile(newFolderPath(fields_.folder.toLocalFile(), phoneName()));
}

QString CopyToMacSheet::itemsLabel() const {
  const std::vector<Entry> &items = entries();
  const auto folders = std::count_if(items.begin(), items.end(), [](const Entry &e) { return e.isFolder; });
  const auto count = static_cast<qint64>(items.size());
  const QString noun = folders == 0        ? QStringLiteral("file")
                       : folders == count ? QStringLiteral("folder")
                                          : QStringLiteral("item");
  return countPhrase(count, noun);
}

qint64 CopyToMacSheet::totalSize() const {
  qint64 total = 0;
  for (const Entry &entry : entries())
    total += entry.size;
  return total;
}

std::optional<qint64> CopyToMacSheet::freeSpace() const {
  return FreeSpace::shared().freeSpace(fields_.folder.toLocalFile());
}

bool CopyToMacSheet::tooLittleRoom() const {
  const std::optional<qint64> free = freeSpace();
  return free && *free < totalSize();
}

void CopyToMacSheet::refresh() {
  const QString phone = phoneName();
  const qint64 total = totalSize();
  QString subtitle = itemsLabel();
  if (total >= 1)
    subtitle += QStringLiteral(" · ") + byteString(total);
  subtitle += QStringLiteral(" from ") + phone;
  setHeader(QStringLiteral("Copy to Computer"), subtitle);

  folderText_->setPath(fields_.folder.toLocalFile());
  intoNew_->setText(buttonText(QStringLiteral("Into a new folder named “") + phone + QStringLiteral("”")));
  {
    const QSignalBlocker thisBlock(intoThis_);
    const QSignalBlocker newBlock(intoNew_);
    (fields_.newFolder ? intoNew_ : intoThis_)->setChecked(true);
  }
  sameNamesBox_->setCurrentIndex(sameNamesBox_->findData(rawValue(fields_.sameNames)));
  {
    const QSignalBlocker deleteBlock(deleteAfterBox_);
    const QSignalBlocker revealBlock(revealBox_);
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

  if (copyButton_) {
    copyButton_->setEnabled(!tight);
    copyButton_->setToolTip(plainToolTip(tight ? QStringLiteral("There isn't enough room in that folder")
                                               : QStringLiteral("Copy ") + itemsLabel() + QStringLiteral(" to ") +
                                                     CopyProgressText::macLabel(target())));
  }
  fitStatus();
}

void CopyToMacSheet::showEvent(QShowEvent *event) {
  applyRemembered();
  SheetDialog::showEvent(event);
}

void CopyToMacSheet::applyRemembered() {
  if (fields_.loaded)
    return;
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  if (!phone)
    return;
  fields_.loaded = true;
  const Prefs::CopyChoice choice = Prefs::copyChoice(phoneKey(*phone));
  fields_.folder = choice.folder;
  fields_.newFolder = choice.newFolder;
  fields_.sameNames = sameNamesFromRaw(choice.sameNames).value_or(SameNames::ask);
  refresh();
}

QCoro::Task<void> CopyToMacSheet::choose() {
  const QPointer<CopyToMacSheet> self(this);
  QCoro::Task<QList<QUrl>> panel =
      Dialogs::shared().openPanel(OpenPanelOptions::folder(fields_.folder, QStringLiteral("Choose")), this);
  const QList<QUrl> chosen = co_await panel;
  if (!self || chosen.isEmpty())
    co_return;
  fields_.folder = chosen.front();
  refresh();
}

void CopyToMacSheet::copy() {
  if (tooLittleRoom())
    return;
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  if (phone)
    Prefs::setCopyChoice(phoneKey(*phone), Prefs::CopyChoice{fields_.folder, fields_.newFolder, rawValue(fields_.sameNames)});
  const QUrl into = target();
  QDir().mkpath(into.toLocalFile());
  const std::vector<Entry> items = entries();
  const Fields chosen = fields_;
  BrowserModel *window = model();
  dismiss();
  if (chosen.sameNames == SameNames::ask && phone) {
    if (window)
      window->setStatus(SameNameRoad::kChecking);
    SameNameRoad::start(window, items, into, phone, chosen.deleteAfter, chosen.reveal);
    return;
  }
  SheetTransfers::shared().copyToMac(items, into, chosen.sameNames, {}, chosen.deleteAfter, chosen.reveal);
}

} // namespace vantorell
