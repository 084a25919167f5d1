/*
 * Lays out the form that sets up a copy of phone items into a folder of this computer and keeps it
 * in step with a CopySheetModel. A choice made in a control goes to a setter of the model, and the
 * model's changed signal runs refresh(), which writes the fields, the room status and the Copy
 * button back to the screen. refresh() silences the radio buttons and check boxes while it sets
 * them, so the round trip ends there. The folder arrives through a coroutine that waits for the
 * open panel and can outlast the sheet. Copy hands over to the model's start(), with closing the
 * sheet as its callback.
 */
#include "views/sheets/CopyToComputerSheet.h"

#include "model/Dialogs.h"
#include "model/browser/BrowserModel.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Task.h"
#include "views/design/ChoiceBox.h"
#include "views/design/ChoiceGroup.h"
#include "views/design/DialogRow.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/InfoGrid.h"
#include "views/design/KeyboardReturn.h"
#include "views/design/PathText.h"
#include "views/design/PlainText.h"
#include "views/design/SheetStatus.h"
#include "views/design/SpokenFolder.h"
#include "views/design/TextStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

QString copyToComputerSameNamesTitle(SameNames rule) {
  switch (rule) {
  case SameNames::ask: return QStringLiteral("Ask what to do");
  case SameNames::keepBoth: return QStringLiteral("Keep both");
  case SameNames::replace: return QStringLiteral("Replace");
  case SameNames::skip: return QStringLiteral("Skip");
  }
  // Reached only by a value outside the four cases above; it reads as the asking rule, the same
  // fallback the same-names box uses for data it can't turn into a rule.
  return QStringLiteral("Ask what to do");
}

// The choice of a new folder: "Into a new folder named “…”" with the name the
// folder will get, shortened in its middle to the width the sheet gives it
// (never cut at the sheet's edge). A screen reader reads the whole name,
// without the marks that keep a right-to-left name in its place on screen.
class NewFolderChoice final : public QRadioButton {
public:
  // With the Ignored policy the layout takes no account of the text's width, so a long name can't
  // widen the sheet, and the text set by fit() doesn't feed back into the width that fit()
  // measures.
  NewFolderChoice() { setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy()); }

  void setFolderName(const QString &name) {
    // refresh() passes the name at every change of the model, mostly the same one. The test for an
    // empty text lets the first call through even when the name is empty, as m_name starts out
    // empty too.
    if (name == m_name && !text().isEmpty())
      return;
    m_name = name;
    // Set before fit(), which reads the accessible name and puts it back after changing the text.
    setAccessibleName(kLead + ShownText::visible(name) + kTail);
    setToolTip(plainToolTip(ShownText::name(name)));
    fit();
  }

  // The base hint follows the text now set, so its width is capped at the indicator plus twice the
  // fixed words. With an indicator part of 24 and fixed words of 180, the cap is 24 + 360 = 384,
  // and a shorter text keeps its own smaller hint.
  QSize minimumSizeHint() const override {
    const QSize least = QRadioButton::minimumSizeHint();
    return {std::min(least.width(), indicatorWidth() + fontMetrics().horizontalAdvance(kLead + kTail) * 2),
            least.height()};
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QRadioButton::resizeEvent(event);
    fit();
  }
  void changeEvent(QEvent *event) override {
    QRadioButton::changeEvent(event);
    // Both change the measures fit() works with, and neither has to come with a resize.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
      fit();
  }

private:
  static inline const QString kLead = QStringLiteral("Into a new folder named “");
  static inline const QString kTail = QStringLiteral("”");

  int indicatorWidth() const {
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) +
           style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this);
  }

  // Cuts the name to what the fixed words leave. At a width of 400, with 24 for the indicator and
  // 180 for the words, the room is 400 - 24 - 180 - 6 = 190. At a width of 150 it would be -60, so
  // the width of “W…W” serves as the least and some of the name still shows.
  void fit() {
    const QFontMetrics metrics = fontMetrics();
    // A little spare for the style's own margins around the text.
    const int room = width() - indicatorWidth() - metrics.horizontalAdvance(kLead + kTail) - 6;
    const QString shown = ShownText::shortened(m_name, [&](const QString &visible) {
      return metrics.elidedText(visible, Qt::ElideMiddle,
                                std::max(room, metrics.horizontalAdvance(QStringLiteral("W…W"))));
    });
    const QString accessible = accessibleName();
    setText(SheetDialog::buttonText(kLead + shown + kTail));
    // The text drawn is not the name read.
    setAccessibleName(accessible);
  }

  // The whole name, never the cut one: fit() starts from it each time, so a wider sheet brings
  // letters back.
  QString m_name;
};

} // namespace

// The parameter `sheet` has been moved into the base by the time m_model is made, so the entries
// are read through this->sheet(). The model is a child of the sheet and is deleted with it.
CopyToComputerSheet::CopyToComputerSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent),
      m_model(new CopySheetModel(model, this->sheet().entries, start, this)) {
  auto *content = new QWidget;
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  // Where.
  auto *where = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  auto *card = new InfoGrid(InfoGrid::Style::card);
  auto *folderRow = new QWidget;
  auto *folderLine = new QHBoxLayout(folderRow);
  folderLine->setContentsMargins(0, 0, 0, 0);
  m_folderText = new PathText(QString(), QStringLiteral("No folder chosen"));
  m_chooseButton = new QPushButton(QStringLiteral("Choose…"));
  // Keeps this button from becoming the default in place of Copy when it has the focus.
  m_chooseButton->setAutoDefault(false);
  folderLine->addWidget(m_folderText, 1);
  folderLine->addWidget(m_chooseButton);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, folderRow));

  auto *intoRow = new QWidget;
  auto *intoLines = new QVBoxLayout(intoRow);
  intoLines->setContentsMargins(0, 0, 0, 0);
  intoLines->setSpacing(6);
  m_intoThis = new QRadioButton(QStringLiteral("Into this folder"));
  m_intoNew = new NewFolderChoice;
  // The group makes the two choices exclusive; refresh() relies on this when it checks one and
  // leaves the other to be unchecked.
  auto *into = new QButtonGroup(intoRow);
  into->addButton(m_intoThis);
  into->addButton(m_intoNew);
  tabToChosen(into);
  intoLines->addWidget(m_intoThis);
  intoLines->addWidget(m_intoNew);
  intoRow->setAccessibleName(QStringLiteral("Into"));
  card->addRow(DialogRow(QString(), Qt::AlignTop, intoRow));

  m_sameNamesBox = new QComboBox;
  // Each item carries its rule's raw value, by which refresh() finds it and the activated handler
  // reads it back, so the order of the items is free to change.
  for (SameNames rule : kAllSameNames)
    m_sameNamesBox->addItem(copyToComputerSameNamesTitle(rule), rawValue(rule));
  m_sameNamesBox->setAccessibleName(QStringLiteral("Same names"));
  m_sameNamesBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto *sameNamesRow = new QWidget;
  auto *sameNamesLine = new QHBoxLayout(sameNamesRow);
  sameNamesLine->setContentsMargins(0, 0, 0, 0);
  sameNamesLine->addWidget(m_sameNamesBox);
  sameNamesLine->addStretch(1);
  const DialogRow sameNames(QStringLiteral("Same names"), Qt::AlignVCenter, sameNamesRow);
  labelChoice(sameNames.label, m_sameNamesBox);
  card->addRow(sameNames);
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
  setup.scrollsWhenShort = true;
  build(setup, content, m_status);

  m_cancelButton = addAction(QStringLiteral("Cancel"));
  m_copyButton = addAction(QStringLiteral("Copy"));
  setCancelAction(m_cancelButton);
  setDefaultAction(m_copyButton);

  connect(m_cancelButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_copyButton, &QPushButton::clicked, this, &CopyToComputerSheet::copy);
  connect(m_chooseButton, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of a copy"); });
  // A switch toggles both radio buttons, one off and one on. Only the one turned on writes to the
  // model.
  connect(m_intoThis, &QRadioButton::toggled, this, [this](bool on) {
    if (on)
      m_model->setNewFolder(false);
  });
  connect(m_intoNew, &QRadioButton::toggled, this, [this](bool on) {
    if (on)
      m_model->setNewFolder(true);
  });
  connect(m_sameNamesBox, &QComboBox::activated, this, [this](int index) {
    m_model->setSameNames(sameNamesFromRaw(m_sameNamesBox->itemData(index).toString()).value_or(SameNames::ask));
  });
  // Qt calls the slots of a signal in the order they were connected, so this must stay ahead of
  // the refresh() connection on the same box. The other way round, refresh() would read the old
  // field and undo the user's tick.
  connect(m_deleteAfterBox, &QCheckBox::toggled, m_model, &CopySheetModel::setDeleteAfter);
  connect(m_revealBox, &QCheckBox::toggled, m_model, &CopySheetModel::setReveal);
  connect(m_model, &CopySheetModel::changed, this, &CopyToComputerSheet::refresh);
  // Copy says what becomes of the files on the phone.
  connect(m_deleteAfterBox, &QCheckBox::toggled, this, &CopyToComputerSheet::refresh);
  refresh();
}

void CopyToComputerSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  // The model got its entries once, in the constructor, so new ones must be passed on to it here.
  m_model->setEntries(sheet.entries);
}

void CopyToComputerSheet::refresh() {
  const CopySheetModel::Fields &fields = m_model->fields();
  const Room room = m_model->room();
  const QString phone = ShownText::name(m_model->phoneName());
  const QString subtitle = m_model->itemsLabel() + room.sizeSuffix() + QStringLiteral(" from ") + phone;
  setHeader(QStringLiteral("Copy to Computer"), subtitle);

  m_folderText->setPath(fields.folder.toLocalFile());
  describeFolder(m_chooseButton, fields.folder.toLocalFile());
  // The name the folder will get, as the copy makes it.
  static_cast<NewFolderChoice *>(m_intoNew)->setFolderName(CopySheetModel::newFolderName(m_model->phoneName()));
  {
    // Checking one button unchecks the other, so both would report a toggle and the one turned on
    // would write to the model again.
    const QSignalBlocker thisBlock(m_intoThis);
    const QSignalBlocker newBlock(m_intoNew);
    (fields.newFolder ? m_intoNew : m_intoThis)->setChecked(true);
  }
  // Needs no blocker: the box is connected through activated, which only the user's own choice
  // sends.
  m_sameNamesBox->setCurrentIndex(m_sameNamesBox->findData(rawValue(fields.sameNames)));
  {
    // The delete box's toggle is connected to refresh() itself, which would run again inside this
    // call.
    const QSignalBlocker deleteBlock(m_deleteAfterBox);
    const QSignalBlocker revealBlock(m_revealBox);
    m_deleteAfterBox->setChecked(fields.deleteAfter);
    m_revealBox->setChecked(fields.reveal);
  }

  const bool tight = room.tooLittle();
  m_status->set(room.error(), room.note());

  if (m_copyButton) {
    m_copyButton->setEnabled(!room.blocks());
    // A running check comes first, then too little room, then the sentence on what Copy does. The
    // part about deleting belongs to that sentence alone.
    m_copyButton->setToolTip(plainToolTip(
        room.checking ? room.note().value_or(QString())
        : tight       ? QStringLiteral("There isn't enough room in that folder")
                      : QStringLiteral("Copy ") + m_model->itemsLabel() + QStringLiteral(" to ") +
                      CopyProgressText::computerLabel(m_model->target()) +
                      (fields.deleteAfter ? QStringLiteral(", then delete them from the phone") : QString())));
  }
  fitStatus();
}

void CopyToComputerSheet::showEvent(QShowEvent *event) {
  // Runs before the base handles the event, and again at each later show, not just the first.
  m_model->applyRemembered();
  SheetDialog::showEvent(event);
}

QCoro::Task<void> CopyToComputerSheet::choose() {
  // The sheet can be deleted while the panel is open, so after the wait no member is touched until
  // this pointer has been tested.
  const QPointer<CopyToComputerSheet> self(this);
  // It starts in the folder shown.
  OpenPanelOptions options = OpenPanelOptions::folder(m_model->fields().folder, QStringLiteral("Choose"));
  options.title = QStringLiteral("Choose a Folder to Copy Into");
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), this);
  const QList<QUrl> chosen = co_await panel;
  if (!self)
    co_return;
  // An empty list means no folder was picked: the one in the model stays, and the keyboard still
  // goes back to the button.
  if (!chosen.isEmpty())
    m_model->setFolder(chosen.front());
  giveKeyboardBack(m_chooseButton);
}

void CopyToComputerSheet::copy() {
  // The sheet isn't closed here but when the model calls back; until then it stays open.
  m_model->start([this] { dismiss(); });
}

} // namespace vantorell
