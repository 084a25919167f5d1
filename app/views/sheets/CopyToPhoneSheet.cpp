/*
 * Shows the state of a CopyToPhoneSheetModel and passes the user's actions back to it. A pick goes
 * to setChoice() and Copy goes to start(); the model's changed signal leads to refresh() and its
 * loaded signal to fillPicker(). The items are measured at construction and again on each take(),
 * while the folders are listed once, at the first show. The sheet itself remembers only whether
 * that listing has begun.
 */
#include "views/sheets/CopyToPhoneSheet.h"

#include "bridge/Storage.h"
#include "model/phone/ConnectedPhone.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Task.h"
#include "views/design/ChoiceBox.h"
#include "views/design/DialogRow.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/InfoGrid.h"
#include "views/design/PlainText.h"
#include "views/design/SheetStatus.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vantorell {

namespace {

// Starts with a space because refresh() puts the refused names directly in front of it.
const QString kCopyToPhoneRefusal =
    QStringLiteral(" can't go to this SD card: its FAT32 format doesn't allow files over 4 GB.");

} // namespace

// The model's URLs come from this->sheet(), because the parameter of the same name has already
// been moved into the base class.
CopyToPhoneSheet::CopyToPhoneSheet(BrowserModel *model, BrowserSheet sheet, QString choice, std::vector<Folder> folders,
                                   QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent),
      m_model(new CopyToPhoneSheetModel(model, this->sheet().urls, std::move(choice), std::move(folders), this)) {
  auto *section = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  Environment::setDomainTint(section, amber());
  Environment::setDomainFill(section, amberFill());
  auto *card = new InfoGrid(InfoGrid::Style::card);
  m_picker = new QComboBox;
  m_picker->setAccessibleName(QStringLiteral("Folder"));
  m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto *pickerRow = new QWidget;
  auto *pickerLine = new QHBoxLayout(pickerRow);
  pickerLine->setContentsMargins(0, 0, 0, 0);
  pickerLine->addWidget(m_picker);
  pickerLine->addStretch(1);
  const DialogRow folderRow(QStringLiteral("Folder"), Qt::AlignVCenter, pickerRow);
  labelChoice(folderRow.label, m_picker);
  card->addRow(folderRow);
  m_names = plainLabel(QString(), TextStyle::callout);
  makeSecondary(m_names);
  m_names->setWordWrap(true);
  card->addRow(DialogRow(QString(), Qt::AlignTop, m_names));
  section->setContent(card);

  m_status = new SheetStatus;
  Setup setup;
  setup.title = QStringLiteral("Copy to the Phone");
  setup.symbol = QStringLiteral("arrow.up.to.line");
  build(setup, section, m_status);

  m_cancelButton = addAction(QStringLiteral("Cancel"));
  m_copyButton = addAction(QStringLiteral("Copy"));
  setCancelAction(m_cancelButton);
  setDefaultAction(m_copyButton);
  connect(m_cancelButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_copyButton, &QPushButton::clicked, this, &CopyToPhoneSheet::copy);
  // activated is emitted for the user's picks only, so filling the picker doesn't write a choice
  // back to the model.
  connect(m_picker, &QComboBox::activated, this,
          [this](int index) { m_model->setChoice(m_picker->itemData(index).toString()); });
  connect(m_model, &CopyToPhoneSheetModel::changed, this, &CopyToPhoneSheet::refresh);
  // The picker is refilled before the signal goes out, so whoever listens to the sheet's loaded
  // finds the new list in it.
  connect(m_model, &CopyToPhoneSheetModel::loaded, this, [this] {
    fillPicker();
    Q_EMIT loaded();
  });
  connect(m_model, &CopyToPhoneSheetModel::measuredChanged, this, &CopyToPhoneSheet::measuredChanged);
  // Shows the folders the model already has; the listing itself waits for showEvent().
  fillPicker();
  refresh();
  startDetached(m_model->measureItems(), "measure the items of a copy to the phone");
}

// The model gets the new URLs before measuring starts, because measureItems() takes no arguments
// and works from the model.
void CopyToPhoneSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  m_model->setUrls(sheet.urls);
  startDetached(m_model->measureItems(), "measure the items of a copy to the phone");
}

// A sheet can be shown more than once, and the flag keeps later shows from listing the folders
// again.
void CopyToPhoneSheet::showEvent(QShowEvent *event) {
  SheetDialog::showEvent(event);
  if (!m_loadStarted) {
    m_loadStarted = true;
    startDetached(m_model->load(), "list the folders of a copy to the phone");
  }
}

// Clearing and adding items moves the current index, and the blocker keeps those steps from
// reaching anyone connected to the picker. If the model's choice isn't among the folders,
// findData() gives -1 and the picker shows no selection.
void CopyToPhoneSheet::fillPicker() {
  const QSignalBlocker block(m_picker);
  m_picker->clear();
  for (const Folder &folder : m_model->folders())
    m_picker->addItem(folder.label, folder.key);
  m_picker->setCurrentIndex(m_picker->findData(m_model->choice()));
}

void CopyToPhoneSheet::refresh() {
  const std::shared_ptr<ConnectedPhone> phone = m_model->phone();
  setHeader(QStringLiteral("Copy to ") + (phone ? phone->shownName() : QStringLiteral("the Phone")),
            m_model->summary());
  m_names->setText(CopyToPhoneSheetModel::namesLine(m_model->urls()));

  std::optional<QString> error;
  std::optional<QString> note;
  // With "a.iso" and "b.mkv" refused, the message begins "a.iso, b.mkv can't go to this SD card".
  const QStringList tooBig = m_model->refused();
  if (!tooBig.isEmpty())
    error = tooBig.join(QStringLiteral(", ")) + kCopyToPhoneRefusal;
  // The note needs both a chosen storage and a known free size. A known size of zero still makes a
  // note, since only the presence of the value is tested.
  if (const std::optional<Storage> storage = m_model->chosenStorage(); storage && storage->free)
    note = byteString(*storage->free) + QStringLiteral(" free on ") + ShownText::storageName(*storage);
  m_status->set(error, note);

  // Copy needs at least one folder and a phone. Refused items show the error above but don't
  // disable the button.
  m_copyButton->setEnabled(!m_model->folders().empty() && phone);
  m_copyButton->setToolTip(phone ? QStringLiteral("Copy to the chosen folder")
                                 : QStringLiteral("Connect the phone first"));
  fitStatus();
}

// Closing is handed over as a callback, so the model decides when the sheet goes away.
void CopyToPhoneSheet::copy() {
  m_model->start([this] { dismiss(); });
}

} // namespace vantorell
