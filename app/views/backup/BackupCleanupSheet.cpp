/*
 * Shows the folders whose backed-up files are gone from the phone and lets the user tick them and
 * move their files to the Trash. Ticks, open folders, file lists and button texts are read from
 * the BackupCleanup object; the widgets only forward clicks and keys to it. Its changed signal
 * makes rebuild() throw the whole list away and build it again, and its removed signal closes the
 * sheet. Only m_focus, the key of the row last focused or clicked, is kept here, so that the
 * keyboard focus can survive a rebuild.
 */
#include "views/backup/BackupCleanupSheet.h"

#include "model/backup/BackupCleanup.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "views/backup/BackupCleanupRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/IconButton.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/ReadableRow.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

DynamicColor cleanupAmber() { return Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38)); }

const QString &cleanupIntro() {
  static const QString text = QStringLiteral("These files were deleted or moved on the phone after they were backed "
                                             "up. They stay in the backup unless you remove them here.");
  return text;
}

// A file's name as its row shows it.
QString cleanupLastComponent(const QString &path) { return ShownText::name(path.section(QLatin1Char('/'), -1)); }

} // namespace

BackupCleanupSheet::BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent)
    : QDialog(parent), m_cleanup(new BackupCleanup(sheet, this)) {
  setWindowModality(Qt::WindowModal);
  setSizeGripEnabled(false);
  setWindowTitle(QStringLiteral("Clean Up"));

  auto *content = new QWidget;
  Environment::setDomainTint(content, cleanupAmber());
  Environment::setDomainFill(content, DynamicColor(QColor(122, 90, 0)));
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  QLabel *intro = plainLabel(cleanupIntro(), TextStyle::callout, content);
  makeSecondary(intro);
  intro->setWordWrap(true);
  stack->addWidget(intro);
  auto *section = new FormSection(std::nullopt, std::nullopt, std::nullopt, content);
  // This container stays for the sheet's whole life; rebuild() replaces only what its layout
  // holds.
  m_list = new QWidget;
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(0);
  section->setContent(m_list);
  stack->addWidget(section);
  // Takes up the spare height, so a short list stays at the top.
  stack->addStretch(1);

  // The text is a placeholder until the constructor's closing rebuild() sets the real status.
  m_status = new SheetStatus(std::nullopt, QStringLiteral("Nothing chosen"));

  auto *actions = new QWidget;
  auto *row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_show = new QPushButton(QStringLiteral("Show in File Manager"), actions);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), actions);
  m_move = new QPushButton(actions);
  for (QPushButton *button : {m_show, m_cancel, m_move}) {
    // No button is the default: Return presses only the button it is on, so
    // files go only by pressing Move itself.
    button->setAutoDefault(false);
    button->setDefault(false);
    row->addWidget(button);
  }
  m_move->setMinimumWidth(m_move->sizeHint().width());
  // Passed as a function, so the red is worked out from the button whenever the colours are asked
  // for.
  keepColors(m_move, [move = m_move] {
    return OwnColors{{QPalette::Button, Theme::red(move)}, {QPalette::ButtonText, QColor(Qt::white)}};
  });
  connect(m_show, &QPushButton::clicked, m_cleanup, [this] { m_cleanup->showInFileManager(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  // chosen() is read at the click, so the move covers the ticks as they stand then.
  connect(m_move, &QPushButton::clicked, m_cleanup, [this] { m_cleanup->trash(m_cleanup->chosen()); });

  SheetScaffold::Setup setup;
  setup.title = m_cleanup->title();
  setup.subtitle = m_cleanup->subtitle();
  setup.symbol = QStringLiteral("tray.full");
  setup.tint = cleanupAmber();
  setup.width = 560;
  setup.maxContentHeight = 470;
  setup.minContentHeight = 380;
  setup.scrolls = true;
  setup.inWindow = false;
  m_scaffold = new SheetScaffold(setup, content, m_status, actions, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The dialog keeps to its layout's size hint and cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(m_scaffold);

  connect(m_cleanup, &BackupCleanup::changed, this, [this] { rebuild(); });
  // Ends as accepted, where Cancel ends as rejected, so the dialog's result tells the two apart.
  connect(m_cleanup, &BackupCleanup::removed, this, [this] { accept(); });
  // Must come last: it uses the list, the status, the Move button and the scaffold made above.
  rebuild();
}

BackupCleanupSheet::~BackupCleanupSheet() = default;

// Finds only current rows, because rebuild() takes old ones out of m_list at once even though they
// are deleted later.
QList<BackupCleanupRow *> BackupCleanupSheet::rows() const {
  return m_list->findChildren<BackupCleanupRow *>(QString(), Qt::FindChildrenRecursively);
}

BackupCleanupRow *BackupCleanupSheet::row(const QString &key) const {
  for (BackupCleanupRow *row : rows())
    if (row->id() == key)
      return row;
  return nullptr;
}

IconButton *BackupCleanupSheet::disclosure(const QString &key) const {
  for (IconButton *button : m_list->findChildren<IconButton *>())
    if (button->property("folderKey").toString() == key)
      return button;
  return nullptr;
}

// Lists only what is on screen: nothing for a closed folder, and at most kListedFiles names for an
// open one.
QStringList BackupCleanupSheet::fileNames(const QString &key) const {
  QStringList names;
  for (ElidedLabel *label : m_list->findChildren<ElidedLabel *>())
    if (label->property("fileOf").toString() == key)
      names << label->text();
  return names;
}

QString BackupCleanupSheet::moreLine(const QString &key) const {
  for (QLabel *label : m_list->findChildren<QLabel *>())
    if (label->property("moreOf").toString() == key)
      return label->text();
  return {};
}

// Without a key only a focused row gives up the focus; a focused button keeps it. With a key,
// m_focus is stored even if no row has that key, and the focus then stays where it is.
void BackupCleanupSheet::setFocusKey(const std::optional<QString> &key) {
  m_focus = key;
  if (!key) {
    if (QWidget *focused = focusWidget(); focused && qobject_cast<BackupCleanupRow *>(focused))
      focused->clearFocus();
    return;
  }
  if (BackupCleanupRow *target = row(*key); target && !target->hasFocus())
    target->setFocus(Qt::OtherFocusReason);
}

void BackupCleanupSheet::rebuild() {
  // The rows are made afresh; the focused row keeps the focus.
  const std::optional<QString> focus = m_focus;
  // Both values are read before the old rows go: hiding the focused row makes Qt pass the focus
  // on, and a row that receives it would overwrite m_focus through focused().
  const bool rowHadFocus = qobject_cast<BackupCleanupRow *>(focusWidget()) != nullptr;
  while (QLayoutItem *item = m_listLayout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      // Deletion waits for the event loop, because a rebuild can start inside a signal of one of
      // these rows. The row must outlive that signal, as must the id it passed by reference.
      // Dropping the parent right away keeps the lookups from finding the old widgets meanwhile.
      widget->deleteLater();
      widget->setParent(nullptr);
    }
    delete item;
  }

  const BackupCleanup &cleanup = *m_cleanup;
  for (const BackupScan::Missing &folder : cleanup.missingFolders()) {
    // The same key finds the folder's tick, open state and files, and marks its widgets for the
    // lookups above.
    const QString folderKey = BackupCleanup::key(folder);
    auto *block = new QWidget(m_list);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);

    auto *line = new QWidget(block);
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);
    auto *tick = new BackupCleanupRow(folderKey, cleanup.label(folder),
                                      cleanup.ticked().contains(folderKey) ? CheckState::on : CheckState::off,
                                      countPhrase(folder.files, QStringLiteral("file")), folder.bytes, line);
    connect(tick, &BackupCleanupRow::clicked, this, [this, folderKey] {
      m_focus = folderKey;
      m_cleanup->toggle(folderKey);
    });
    connect(tick, &BackupCleanupRow::focused, this, [this](const QString &id) { m_focus = id; });
    // Right and Left list the files or hide them, as the disclosure does.
    connect(tick, &BackupCleanupRow::openRequested, this, [this](const QString &id, bool open) {
      m_focus = id;
      // toggleOpen() only flips, so it is called just when the state differs: Right on an open
      // folder compares true with true and does nothing, Left compares true with false and closes
      // it.
      if (m_cleanup->open().contains(id) != open)
        m_cleanup->toggleOpen(id);
    });
    lineLayout->addWidget(tick, 1);
    const bool opened = cleanup.open().contains(folderKey);
    tick->setOpen(opened);
    auto *chevron =
        new IconButton(opened ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                       opened ? QStringLiteral("Hide the files") : QStringLiteral("Show the files"), 24, line);
    chevron->setProperty("folderKey", folderKey);
    // A click on the chevron leaves the keyboard focus where it is; from the keyboard, Right and
    // Left on the row do its work.
    chevron->setFocusPolicy(Qt::NoFocus);
    connect(chevron, &IconButton::clicked, this, [this, folderKey] { m_cleanup->toggleOpen(folderKey); });
    lineLayout->addWidget(chevron);
    blockLayout->addWidget(line);

    if (opened) {
      // An open folder may have no entry here yet; it then counts zero files and shows only its
      // own line.
      const auto found = cleanup.files().constFind(folderKey);
      const std::vector<BackupScan::MissingFile> *files =
          found == cleanup.files().constEnd() ? nullptr : &found.value();
      const std::size_t count = files ? files->size() : 0;
      const std::size_t shown = std::min<std::size_t>(count, kListedFiles);
      for (std::size_t at = 0; at < shown; ++at) {
        const BackupScan::MissingFile &file = (*files)[at];
        // Each file is reached by Tab and read with its size.
        auto *fileRow = new ReadableRow(block);
        fileRow->setSpoken(ShownText::name(cleanupLastComponent(file.path)) + QStringLiteral(", ") +
                           byteString(file.bytes));
        auto *fileLayout = new QHBoxLayout(fileRow);
        fileLayout->setContentsMargins(52, 3, 44, 3);
        fileLayout->setSpacing(8);
        auto *name = new ElidedLabel(cleanupLastComponent(file.path), 1, fileRow);
        name->setElideMode(Qt::ElideMiddle);
        name->setFont(Theme::font(TextStyle::callout));
        name->setProperty("fileOf", folderKey);
        fileLayout->addWidget(name, 1);
        QLabel *size = plainLabel(byteString(file.bytes), TextStyle::callout, fileRow);
        makeSecondary(size);
        fileLayout->addWidget(size);
        blockLayout->addWidget(fileRow);
      }
      if (count > std::size_t(kListedFiles)) {
        // Three files over the limit give "And 3 more."; the check above keeps the unsigned
        // subtraction from wrapping.
        QLabel *more = plainLabel(QStringLiteral("And ") + sentenceLocale().toString(qulonglong(count - kListedFiles)) +
                                      QStringLiteral(" more."),
                                  TextStyle::caption, block);
        makeSecondary(more);
        more->setContentsMargins(52, 0, 0, 0);
        more->setProperty("moreOf", folderKey);
        blockLayout->addWidget(more);
      }
    }
    m_listLayout->addWidget(block);
  }
  refreshTexts();
  // The focus is put back only if a row had it, so a rebuild does not pull it away from a button.
  if (focus && rowHadFocus)
    setFocusKey(focus);
}

void BackupCleanupSheet::refreshTexts() {
  if (SheetHeader *header = m_scaffold ? m_scaffold->header() : nullptr) {
    header->titleLabel()->setText(m_cleanup->title());
    if (header->subtitleLabel())
      header->subtitleLabel()->setText(m_cleanup->subtitle());
  }
  m_status->set(std::nullopt, m_cleanup->status());
  m_move->setText(m_cleanup->moveTitle());
  // Measured again after each new text, so the title fits and the button can also shrink.
  m_move->setMinimumWidth(m_move->sizeHint().width());
  m_move->setEnabled(m_cleanup->canMove());
  m_move->setToolTip(m_cleanup->moveHelp());
}

void BackupCleanupSheet::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // No row starts with the focus: Cancel has it, so that a screen reader
  // lands on a control it can name.
  QTimer::singleShot(0, this, [this] {
    setFocusKey(std::nullopt);
    // Once a row has let go of the focus there is usually no focus widget left, and Cancel takes
    // it; another visible control that already has it keeps it.
    if (!focusWidget() || !focusWidget()->isVisible() || focusWidget() == this)
      m_cancel->setFocus(Qt::OtherFocusReason);
  });
}

} // namespace vantorell
