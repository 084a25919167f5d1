/*
 * Lays out the import form and keeps it in step with ImportSheetModel, which holds the chosen
 * values. A toggled box calls the model's setter, the model's changed signal runs refresh(), and
 * refresh() writes the widgets from the model with the boxes' signals blocked, so that its own
 * writing does not return as a choice. choose() hands the model a picked folder, and the Import
 * button calls the model's start(). With nothing pending, refresh() hides both form sections and
 * the Import button, and shows a message with a Done button instead.
 */
#include "views/sheets/ImportSheet.h"

#include "model/Dialogs.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Task.h"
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
#include "views/sheets/WordCase.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

// The model is built from this->sheet() because the parameter of the same name hides the method
// and has already been moved into the base class; its entries can no longer be relied on here.
ImportSheet::ImportSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent),
      m_model(new ImportSheetModel(model, this->sheet().entries, start, this)) {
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
  auto *card = new InfoGrid(InfoGrid::Style::card);
  auto *folderRow = new QWidget;
  auto *folderLine = new QHBoxLayout(folderRow);
  folderLine->setContentsMargins(0, 0, 0, 0);
  m_folderText = new PathText(QString(), QStringLiteral("No folder chosen"));
  m_chooseButton = new QPushButton(QStringLiteral("Choose…"));
  // A push button in a dialog is auto-default unless told otherwise and would become the default
  // while it has the focus. Turning that off leaves the place to the button that
  // setDefaultAction() picks.
  m_chooseButton->setAutoDefault(false);
  folderLine->addWidget(m_folderText, 1);
  folderLine->addWidget(m_chooseButton);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, folderRow));

  // It has no text yet: refresh() sets it, since the example month depends on the pending items.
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
  // This title only stands in until the refresh() at the end of the constructor. With a count of 0
  // the second argument makes no difference.
  setup.title = importTitle(0, true);
  setup.symbol = QStringLiteral("square.and.arrow.down.on.square");
  // build() then wraps the content in a scroll area that asks for its full height, and
  // fitOnScreen() can shorten it when the sheet is taller than the screen.
  setup.scrollsWhenShort = true;
  build(setup, content, m_status);

  m_cancelButton = addAction(QStringLiteral("Cancel"));
  m_importButton = addAction(QString());
  // reject() clicks this button, so Escape closes the sheet the same way as a click, also while
  // the button reads "Done".
  setCancelAction(m_cancelButton);

  connect(m_cancelButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_importButton, &QPushButton::clicked, this, &ImportSheet::start);
  connect(m_chooseButton, &QPushButton::clicked, this,
          [this] { startDetached(choose(), "choose the folder of an import"); });
  connect(m_byMonthBox, &QCheckBox::toggled, m_model, &ImportSheetModel::setByMonth);
  connect(m_addToPhotosBox, &QCheckBox::toggled, m_model, &ImportSheetModel::setAddToPhotos);
  // This must be connected before the same box's connection to refresh() below. Slots run in the
  // order they were connected; the other way round, refresh() would read the old value from the
  // model and set the box back.
  connect(m_deleteAfterBox, &QCheckBox::toggled, m_model, &ImportSheetModel::setDeleteAfter);
  connect(m_revealBox, &QCheckBox::toggled, m_model, &ImportSheetModel::setReveal);
  connect(m_model, &ImportSheetModel::changed, this, &ImportSheet::refresh);
  // The Import button says what becomes of the files on the phone.
  connect(m_deleteAfterBox, &QCheckBox::toggled, this, &ImportSheet::refresh);
  refresh();
}

void ImportSheet::take(const BrowserSheet &sheet) {
  // Two copies are replaced: the sheet kept by the base class and the model's pending items, which
  // refresh() reads.
  SheetDialog::take(sheet);
  m_model->setPending(sheet.entries);
}

// A count of 0 or less wins over firstTime. Otherwise a first import of 3 gives "Import All 3
// Photos and Videos", and a later import of 1 gives "Import 1 New Photo And Video".
QString ImportSheet::importTitle(qint64 count, bool firstTime) {
  if (count <= 0)
    return QStringLiteral("Nothing New to Import");
  const QString number = sentenceLocale().toString(count);
  if (firstTime)
    return QStringLiteral("Import All ") + number + QStringLiteral(" Photos and Videos");
  const QString noun = QStringLiteral("new photo and video");
  return QStringLiteral("Import ") + capitalizedWords(number + QLatin1Char(' ') + (count == 1 ? noun : plural(noun)));
}

QString ImportSheet::sourceLine(const QString &phone, qint64 total, bool someUnknown) {
  QString line = QStringLiteral("From ") + phone;
  // A total below 1 drops the size only when no size is unknown. With someUnknown set the part is
  // still added, and the last argument is then false.
  if (total >= 1 || someUnknown)
    line += QStringLiteral(" · ") + sizeSumText(total, someUnknown, total >= 1);
  return line;
}

QString ImportSheet::importButtonTitle(qint64 count) {
  const QString noun = QStringLiteral("Item");
  return QStringLiteral("Import ") + sentenceLocale().toString(count) + QLatin1Char(' ') +
         (count == 1 ? noun : plural(noun));
}

QString ImportSheet::byMonthTitle(const std::vector<Entry> &pending) {
  // The subfolder the newest item goes into: its month of modification, in
  // local time, as the import names it; no example without a date.
  std::optional<std::int64_t> newest;
  // Entries without a date are passed over, so a single dated item is enough for an example.
  for (const Entry &entry : pending)
    if (entry.modified && (!newest || *entry.modified > *newest))
      newest = entry.modified;
  const QString title = QStringLiteral("Into subfolders by month");
  if (!newest)
    return title;
  // The date is in local time, so the month can depend on the time zone: 1719790200 is 23:30 on 30
  // June 2024 in UTC and gives 2024/06 there, but 2024/07 one hour further east.
  const QDate month = QDateTime::fromSecsSinceEpoch(*newest).date();
  return title + QStringLiteral(" (") + QString::asprintf("%04d/%02d", month.year(), month.month()) + QLatin1Char(')');
}

// Works out the texts, visibility and check marks anew from the model, so callers need not say
// what changed and may call it repeatedly once build() has run and the buttons exist.
void ImportSheet::refresh() {
  const ImportSheetModel::Fields &fields = m_model->fields();
  const auto count = static_cast<qint64>(m_model->pending().size());
  const bool nothing = count == 0;
  const QString phone = m_model->phoneName();
  // One Room serves the header's size, the status and the Import button, so the three agree within
  // a refresh.
  const Room room = m_model->room();
  // The history is read only when there is something to import.
  setHeader(importTitle(count, nothing || m_model->firstTime()), sourceLine(phone, room.total, room.someUnknown));

  m_emptyText->setText(QStringLiteral("Every photo and video on ") + phone + QStringLiteral(" is already imported."));
  m_emptyText->setVisible(nothing);
  m_where->setVisible(!nothing);
  m_after->setVisible(!nothing);

  m_folderText->setPath(fields.folder.toLocalFile());
  describeFolder(m_chooseButton, fields.folder.toLocalFile());
  m_byMonthBox->setText(buttonText(byMonthTitle(m_model->pending())));
  {
    // setChecked() emits toggled when the state changes. Unblocked, these lines would call the
    // model's setters while its fields are still being copied and, through the delete box, enter
    // refresh() again. The boxes still repaint, and their signals return at the end of this block.
    const QSignalBlocker byMonthBlock(m_byMonthBox);
    const QSignalBlocker photosBlock(m_addToPhotosBox);
    const QSignalBlocker deleteBlock(m_deleteAfterBox);
    const QSignalBlocker revealBlock(m_revealBox);
    m_byMonthBox->setChecked(fields.byMonth);
    m_addToPhotosBox->setChecked(fields.addToPhotos);
    m_deleteAfterBox->setChecked(fields.deleteAfter);
    m_revealBox->setChecked(fields.reveal);
  }

  const bool tight = room.blocks();
  // New text can need more lines, so fitStatus() runs at the end, once the other widgets are set.
  m_status->set(room.error(), room.note());

  m_cancelButton->setText(nothing ? QStringLiteral("Done") : QStringLiteral("Cancel"));
  m_importButton->setText(buttonText(importButtonTitle(count)));
  m_importButton->setVisible(!nothing);
  m_importButton->setEnabled(!tight);
  // The keyboard starts on it: it is read with where the import goes, and
  // with what becomes of the files on the phone when they go from it.
  QString into = fields.folder.isEmpty()
                     ? spokenFolder(QString())
                     : QStringLiteral("Into ") + ShownText::visible(homeAbbreviated(fields.folder.toLocalFile()));
  if (fields.deleteAfter)
    into += QStringLiteral(", then deleted from the phone");
  m_importButton->setAccessibleDescription(into);
  // With nothing to import the default is cleared, so Return has no hidden Import button to press.
  // Passing the same button again returns at once.
  setDefaultAction(nothing ? nullptr : m_importButton);
  fitStatus();
}

void ImportSheet::showEvent(QShowEvent *event) {
  // This comes before the base class, whose showEvent() fits the status and places the sheet by
  // its size; texts changed after that could leave it misplaced.
  refresh();
  SheetDialog::showEvent(event);
}

QCoro::Task<void> ImportSheet::choose() {
  // The sheet can be destroyed while the panel is open. After the co_await, self is the only way
  // to tell, so no member may be used before it is checked.
  const QPointer<ImportSheet> self(this);
  // It starts in the folder shown.
  OpenPanelOptions options = OpenPanelOptions::folder(m_model->fields().folder, QStringLiteral("Choose"));
  options.title = QStringLiteral("Choose a Folder to Import Into");
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), this);
  const QList<QUrl> chosen = co_await panel;
  if (!self)
    co_return;
  // An empty list leaves the folder as it was; of several, the first is taken.
  if (!chosen.isEmpty())
    m_model->setFolder(chosen.front());
  giveKeyboardBack(m_chooseButton);
}

void ImportSheet::start() {
  // The sheet closes when the model calls this back, not on the click itself; until then it stays
  // open with its fields.
  m_model->start([this] { dismiss(); });
}

} // namespace vantorell
