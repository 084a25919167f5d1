/*
 * Asks where and how phone items are copied to this computer, then starts the copy. All choices
 * live in m_fields: the controls' handlers write to it and refresh() redraws the sheet from it,
 * together with the sheet's entries and the current phone. When the sheet is shown,
 * applyRemembered() fills m_fields once from the choice stored for the phone. copy() then reads
 * m_fields, stores the choice again and passes the items on. Code that changes a field with a
 * visible effect must call refresh() afterwards.
 */
#include "views/sheets/CopyToMacSheet.h"

#include <algorithm>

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
#include "model/text/ShownText.h"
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

// The return after the switch covers a value that is none of the enumerators, and falls back to
// asking, as the code that reads stored rules does.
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

// The sheet is moved into the base class, so the items are read through entries() from then on.
// The closing refresh() gives the controls their first contents, because they are created without
// the values of m_fields.
CopyToMacSheet::CopyToMacSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), m_fields(std::move(start)) {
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
  m_folderText = new PathText(QString(), QStringLiteral("No folder chosen"));
  m_chooseButton = new QPushButton(QStringLiteral("Choose…"));
  m_chooseButton->setAutoDefault(false);
  folderLine->addWidget(m_folderText, 1);
  folderLine->addWidget(m_chooseButton);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, folderRow));

  auto *intoRow = new QWidget;
  auto *intoLines = new QVBoxLayout(intoRow);
  intoLines->setContentsMargins(0, 0, 0, 0);
  intoLines->setSpacing(6);
  m_intoThis = new QRadioButton(QStringLiteral("Into this folder"));
  m_intoNew = new QRadioButton;
  auto *into = new QButtonGroup(intoRow);
  into->addButton(m_intoThis);
  into->addButton(m_intoNew);
  intoLines->addWidget(m_intoThis);
  intoLines->addWidget(m_intoNew);
  intoRow->setAccessibleName(QStringLiteral("Into"));
  card->addRow(DialogRow(QString(), Qt::AlignTop, intoRow));

  m_sameNamesBox = new QComboBox;
  // Each item carries the rule's raw value as its data. refresh() finds the item by that value and
  // the activated handler reads it back, so neither depends on the titles or on their order.
  for (SameNames rule : kAllSameNames)
    m_sameNamesBox->addItem(copyToMacSameNamesTitle(rule), rawValue(rule));
  m_sameNamesBox->setAccessibleName(QStringLiteral("Same names"));
  m_sameNamesBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto *sameNamesRow = new QWidget;
  auto *sameNamesLine = new QHBoxLayout(sameNamesRow);
  sameNamesLine->setContentsMargins(0, 0, 0, 0);
  sameNamesLine->addWidget(m_sameNamesBox);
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
  m_deleteAfterBox = new QCheckBox(QStringLiteral("Delete the files from the phone"));
  QLabel *removed = plainLabel(QStringLiteral("Removed only after each file is copied."), TextStyle::caption);
  makeSecondary(removed);
  removed->setContentsMargins(20, 0, 0, 0);
  m_revealBox = new QCheckBox(QStringLiteral("Show the copied files in the file manager"));
  afterLines->addWidget(m_deleteAfterBox);
  afterLines->addWidget(removed);
  afterLines->addWidget(m_revealBox);
  after->setContent(afterBox);
  stack->addWidget(after);

  m_status = new SheetStatus;
  Setup setup;
  setup.title = QStringLiteral("Copy to Computer");
  setup.symbol = QStringLiteral("arrow.down.to.line");
  build(setup, content, m_status);

  m_cancelButton = addAction(QStringLiteral("Cancel"));
  m_copyButton = addAction(QStringLiteral("Copy"));
  setCancelAction(m_cancelButton);
  setDefaultAction(m_copyButton);

  connect(m_cancelButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_copyButton, &QPushButton::clicked, this, &CopyToMacSheet::copy);
  connect(m_chooseButton, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of a copy"); });
  // Switching the choice toggles both radio buttons, one off and one on. Only the one going on is
  // handled, so one click writes the field and redraws once.
  connect(m_intoThis, &QRadioButton::toggled, this, [this](bool on) {
    if (on) {
      m_fields.newFolder = false;
      refresh();
    }
  });
  connect(m_intoNew, &QRadioButton::toggled, this, [this](bool on) {
    if (on) {
      m_fields.newFolder = true;
      refresh();
    }
  });
  // QComboBox::activated comes from the user's picks and not from setCurrentIndex(), so refresh()
  // can set the index without coming back here.
  connect(m_sameNamesBox, &QComboBox::activated, this, [this](int index) {
    m_fields.sameNames = sameNamesFromRaw(m_sameNamesBox->itemData(index).toString()).value_or(SameNames::ask);
    refresh();
  });
  // Nothing else in the sheet depends on these two fields, so they are stored without a redraw.
  connect(m_deleteAfterBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.deleteAfter = on; });
  connect(m_revealBox, &QCheckBox::toggled, this, [this](bool on) { m_fields.reveal = on; });
  // The subtitle, the label of the new-folder button and the target in the tooltip all contain the
  // phone's name, so a change of phone redraws them.
  connect(&center(), &PhoneCenter::phoneChanged, this, &CopyToMacSheet::refresh);
  refresh();
}

PhoneCenter &CopyToMacSheet::center() const { return model() ? model()->phoneCenter() : PhoneCenter::shared(); }

// The base class has to store the new sheet first, because refresh() reads the items, their count
// and their sizes from it.
void CopyToMacSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  refresh();
}

// This is the name as the phone gives it. refresh() passes it through ShownText::name() before
// drawing it, while target() builds the path from the unchanged name.
QString CopyToMacSheet::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  return phone ? phone->name() : QStringLiteral("the phone");
}

// For example, "/tmp/" with the phone name "A/../B" gives the parts "A", ".." and "B", and the
// result "/tmp/A/_/B". An empty folder gives an empty path, not one that starts at the root.
QString CopyToMacSheet::newFolderPath(const QString &folder, const QString &phoneName) {
  if (folder.isEmpty())
    return {};
  // The name is split before the dots are checked, because a ".." only climbs when it is a whole
  // part. A part such as "a..b" stays as it is.
  QStringList parts = phoneName.split(QLatin1Char('/'));
  for (QString &part : parts) {
    part.replace(QChar(u'\0'), QLatin1Char('_'));
    if (part == QStringLiteral(".") || part == QStringLiteral(".."))
      part = QStringLiteral("_");
  }
  QString base = folder;
  // Trailing slashes go, so that the join below adds just one. The size test keeps the root "/"
  // from becoming empty in this loop.
  while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
    base.chop(1);
  // The root is cleared here because the return line adds its slash again: "/" with "A" gives "/A"
  // and not "//A".
  if (base == QStringLiteral("/"))
    base.clear();
  return base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString CopyToMacSheet::phoneKey(const ConnectedPhone &phone) {
  return phone.details.serial.isEmpty() ? phone.id : phone.details.serial;
}

// A folder without a local path is returned as it is, since newFolderPath() would have nothing to
// append to.
QUrl CopyToMacSheet::target() const {
  if (!m_fields.newFolder || m_fields.folder.toLocalFile().isEmpty())
    return m_fields.folder;
  return QUrl::fromLocalFile(newFolderPath(m_fields.folder.toLocalFile(), phoneName()));
}

// Two files and one folder count as 3 with the noun "item". An empty list has no folders and so
// takes the first case, "file".
QString CopyToMacSheet::itemsLabel() const {
  const std::vector<Entry> &items = entries();
  const auto folders = std::count_if(items.begin(), items.end(), [](const Entry &e) { return e.isFolder; });
  const auto count = static_cast<qint64>(items.size());
  const QString noun = folders == 0       ? QStringLiteral("file")
                       : folders == count ? QStringLiteral("folder")
                                          : QStringLiteral("item");
  return countPhrase(count, noun);
}

// An unknown size counts as zero, so the sum is a lower bound whenever unknownSizes() is above
// zero.
qint64 CopyToMacSheet::totalSize() const {
  qint64 total = 0;
  for (const Entry &entry : entries())
    total += entry.knownSize().value_or(0);
  return total;
}

qint64 CopyToMacSheet::unknownSizes() const {
  return std::ranges::count_if(entries(), [](const Entry &entry) { return !entry.knownSize(); });
}

// The question is about the chosen folder and not target(), because the new subfolder is only made
// in copy().
std::optional<qint64> CopyToMacSheet::freeSpace() const {
  return FreeSpace::shared().freeSpace(m_fields.folder.toLocalFile());
}

// Unknown free space doesn't block the copy, and an exact fit is enough: 100 bytes free for 100
// bytes gives false, 99 free gives true. Items of unknown size add nothing to the need.
bool CopyToMacSheet::tooLittleRoom() const {
  const std::optional<qint64> free = freeSpace();
  return free && *free < totalSize();
}

// Redraws the whole sheet from m_fields, the entries and the current phone. It writes to none of
// the fields, so it can be called after any change.
void CopyToMacSheet::refresh() {
  const QString phone = ShownText::name(phoneName());
  const qint64 total = totalSize();
  QString subtitle = itemsLabel();
  const bool someUnknown = unknownSizes() > 0;
  // The size is left out only when the sum is zero and every size is known, as with empty files.
  // With a zero sum and some unknown sizes, the last argument tells sizeSumText() that there is no
  // known amount.
  if (total >= 1 || someUnknown)
    subtitle += QStringLiteral(" · ") + sizeSumText(total, someUnknown, total >= 1);
  subtitle += QStringLiteral(" from ") + phone;
  setHeader(QStringLiteral("Copy to Computer"), subtitle);

  m_folderText->setPath(m_fields.folder.toLocalFile());
  m_intoNew->setText(buttonText(QStringLiteral("Into a new folder named “") + phone + QStringLiteral("”")));
  {
    // Checking one button also unchecks the other, and either can emit toggled, whose handler
    // calls refresh(). Both are blocked so that this method doesn't run again inside itself.
    const QSignalBlocker thisBlock(m_intoThis);
    const QSignalBlocker newBlock(m_intoNew);
    (m_fields.newFolder ? m_intoNew : m_intoThis)->setChecked(true);
  }
  m_sameNamesBox->setCurrentIndex(m_sameNamesBox->findData(rawValue(m_fields.sameNames)));
  {
    const QSignalBlocker deleteBlock(m_deleteAfterBox);
    const QSignalBlocker revealBlock(m_revealBox);
    m_deleteAfterBox->setChecked(m_fields.deleteAfter);
    m_revealBox->setChecked(m_fields.reveal);
  }

  const std::optional<qint64> free = freeSpace();
  // The same test as tooLittleRoom(), made on the values already read, so the message, the note
  // and the button agree on one pair of numbers.
  const bool tight = free && *free < total;
  const QString place = CopyProgressText::macLabel(m_fields.folder);
  std::optional<QString> error;
  std::optional<QString> note;
  // When room is short, both the error and the note are set. With unknown free space both stay
  // empty.
  if (tight)
    error = notEnoughRoomText(total, *free) + QStringLiteral(" in ") + place;
  if (free)
    note = byteString(*free) + QStringLiteral(" free in ") + place;
  m_status->set(error, note);

  // The pointer is null until the constructor has added the button.
  if (m_copyButton) {
    m_copyButton->setEnabled(!tight);
    m_copyButton->setToolTip(plainToolTip(tight ? QStringLiteral("There isn't enough room in that folder")
                                                : QStringLiteral("Copy ") + itemsLabel() + QStringLiteral(" to ") +
                                                      CopyProgressText::macLabel(target())));
  }
  fitStatus();
}

// The remembered choice goes in before the base class handles the event, so the sheet is already
// filled in when that runs.
void CopyToMacSheet::showEvent(QShowEvent *event) {
  applyRemembered();
  SheetDialog::showEvent(event);
}

// Runs to its end once per set of fields. Later shows return at the first test, so they don't
// overwrite what the user has changed since. Without a phone it leaves loaded false, and the next
// show tries again. The delete and reveal options aren't part of the remembered choice and keep
// their values.
void CopyToMacSheet::applyRemembered() {
  if (m_fields.loaded)
    return;
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  if (!phone)
    return;
  m_fields.loaded = true;
  const Prefs::CopyChoice choice = Prefs::copyChoice(phoneKey(*phone));
  m_fields.folder = choice.folder;
  m_fields.newFolder = choice.newFolder;
  // A stored rule that can't be read counts as ask.
  m_fields.sameNames = sameNamesFromRaw(choice.sameNames).value_or(SameNames::ask);
  refresh();
}

// The method suspends while the folder panel is open, and the sheet may be destroyed in that time.
// The QPointer lives in the coroutine's own frame, so it can still be tested afterwards.
QCoro::Task<void> CopyToMacSheet::choose() {
  const QPointer<CopyToMacSheet> self(this);
  QCoro::Task<QList<QUrl>> panel =
      Dialogs::shared().openPanel(OpenPanelOptions::folder(m_fields.folder, QStringLiteral("Choose")), this);
  const QList<QUrl> chosen = co_await panel;
  // This test has to come before any member is touched. An empty list means that no folder was
  // picked, and the old one stays.
  if (!self || chosen.isEmpty())
    co_return;
  m_fields.folder = chosen.front();
  refresh();
}

void CopyToMacSheet::copy() {
  // The method is public, so the room is checked here as well and not only through the disabled
  // button.
  if (tooLittleRoom())
    return;
  // A copy of the shared pointer, not a reference to the center's: it keeps the phone object alive
  // to the end of this method even if the center lets go of it.
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  if (phone)
    Prefs::setCopyChoice(phoneKey(*phone),
                         Prefs::CopyChoice{m_fields.folder, m_fields.newFolder, rawValue(m_fields.sameNames)});
  // The target, the items, the fields and the window are all taken before dismiss(). The lines
  // after it use only these local copies, so they don't depend on the sheet still being there;
  // keep it that way when adding steps.
  const QUrl into = target();
  QDir().mkpath(into.toLocalFile());
  const std::vector<Entry> items = entries();
  const Fields chosen = m_fields;
  BrowserModel *window = model();
  dismiss();
  // Asking needs the phone, because the scan is given it. If the rule is ask but no phone is open,
  // the copy goes straight to copyToMac() with that rule.
  if (chosen.sameNames == SameNames::ask && phone) {
    if (window)
      window->setStatus(SameNameRoad::kChecking);
    SameNameRoad::start(window, items, into, phone, chosen.deleteAfter, chosen.reveal);
    return;
  }
  SheetTransfers::shared().copyToMac(items, into, chosen.sameNames, {}, chosen.deleteAfter, chosen.reveal);
}

} // namespace vantorell
