#include "views/backup/BackupCleanupSheet.h"

#include "model/ConnectedPhone.h"
#include "model/ToastsInterface.h"
#include "model/backup/BackupSheetModel.h"
#include "model/RevealNotice.h"
#include "views/backup/BackupCleanupAutomation.h"
#include "views/backup/BackupCleanupRow.h"
#include "views/design/PaletteFollower.h"
#include "views/design/ElidedLabel.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "model/text/Formatting.h"
#include "views/design/IconButton.h"
#include "views/design/PlainText.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorell {

namespace {

DynamicColor cleanupAmber() { return Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38)); }

const QString &cleanupIntro() {
  static const QString text = QStringLiteral("These files were deleted or moved on the phone after they were backed "
                                             "up. They stay in the backup unless you remove them here.");
  return text;
}

QString cleanupLastComponent(const QString &path) { return path.section(QLatin1Char('/'), -1); }

} // namespace

BackupCleanupSheet::BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent) : QDialog(parent), m_sheet(sheet) {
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
  m_list = new QWidget;
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(0);
  section->setContent(m_list);
  stack->addWidget(section);
  stack->addStretch(1);

  m_status = new SheetStatus(std::nullopt, QStringLiteral("Nothing chosen"));

  auto *actions = new QWidget;
  auto *row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_show = new QPushButton(QStringLiteral("Show in File Manager"), actions);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), actions);
  m_move = new QPushButton(actions);
  for (QPushButton *button : {m_show, m_cancel, m_move}) {
    // Nothing here answers Return: removing files takes a click.
    button->setAutoDefault(false);
    button->setDefault(false);
    row->addWidget(button);
  }
  m_move->setMinimumWidth(m_move->sizeHint().width());
  keepColors(m_move, [move = m_move] {
    return OwnColors{{QPalette::Button, Theme::red(move)}, {QPalette::ButtonText, QColor(Qt::white)}};
  });
  connect(m_show, &QPushButton::clicked, this, [this] { showInFileManager(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  connect(m_move, &QPushButton::clicked, this, [this] { trash(chosen()); });

  SheetScaffold::Setup setup;
  setup.title = title();
  setup.subtitle = subtitle();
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
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(m_scaffold);

  m_poll = new QTimer(this);
  m_poll->setInterval(kPollMilliseconds);
  connect(m_poll, &QTimer::timeout, this, [this] {
    if (!BackupCleanupAutomation::polled) {
      m_poll->stop();
      return;
    }
    automationPass();
  });

  if (sheet) {
    connect(sheet, &BackupSheetModel::scanChanged, this, [this] { retake(); });
    // A list taken for one phone or folder is never kept for another: it
    // waits for the next finished scan.
    auto forget = [this] {
      m_files.clear();
      m_folders.clear();
      m_filesFolder.clear();
      m_missing = 0;
      m_missingBytes = 0;
      m_ticked.clear();
      m_open.clear();
      rebuild();
    };
    connect(sheet, &BackupSheetModel::phoneChanged, this, forget);
    connect(sheet, &BackupSheetModel::folderChanged, this, forget);
  }
  retake();
}

BackupCleanupSheet::~BackupCleanupSheet() = default;

QString BackupCleanupSheet::key(const BackupScan::Missing &folder) {
  return BackupCleanup::folderKey(folder.storageId, folder.path);
}

void BackupCleanupSheet::retake() {
  m_ticked.clear();
  m_open.clear();
  m_files.clear();
  m_folders.clear();
  m_filesFolder.clear();
  m_missing = 0;
  m_missingBytes = 0;
  if (m_sheet && m_sheet->scan().is(BackupSheetModel::Scan::Kind::done)) {
    const BackupScan &report = m_sheet->scan().report();
    m_files = BackupCleanup::group(report.missingFiles);
    m_folders = report.missingFolders;
    m_filesFolder = m_sheet->folder();
    m_missing = report.missing;
    m_missingBytes = report.missingBytes;
  }
  rebuild();
}

std::vector<BackupScan::Missing> BackupCleanupSheet::missingFolders() const { return m_folders; }

std::vector<BackupScan::Missing> BackupCleanupSheet::chosen() const {
  std::vector<BackupScan::Missing> out;
  for (const BackupScan::Missing &folder : m_folders)
    if (m_ticked.contains(key(folder)))
      out.push_back(folder);
  return out;
}

QString BackupCleanupSheet::title() const {
  const bool phone = m_sheet && m_sheet->phone();
  return QStringLiteral("No longer on ") + (phone ? m_sheet->phone()->shownName() : QStringLiteral("your phone"));
}

QString BackupCleanupSheet::subtitle() const {
  return countPhrase(m_missing, QStringLiteral("file")) + QStringLiteral(" · ") + byteString(m_missingBytes) +
         QStringLiteral(" in the backup");
}

QString BackupCleanupSheet::status() const {
  const std::vector<BackupScan::Missing> picked = chosen();
  if (picked.empty())
    return QStringLiteral("Nothing chosen");
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  for (const BackupScan::Missing &folder : picked) {
    files += folder.files;
    bytes += folder.bytes;
  }
  return countPhrase(files, QStringLiteral("file")) + QStringLiteral(" · ") + byteString(bytes) +
         QStringLiteral(" chosen");
}

QString BackupCleanupSheet::moveTitle() const {
  std::int64_t files = 0;
  for (const BackupScan::Missing &folder : chosen())
    files += folder.files;
  return QStringLiteral("Move ") + countPhrase(files, QStringLiteral("File")) + QStringLiteral(" to Trash");
}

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

bool BackupCleanupSheet::polling() const { return m_poll->isActive(); }

void BackupCleanupSheet::toggle(const QString &key) {
  if (!m_ticked.remove(key))
    m_ticked.insert(key);
  rebuild();
}

void BackupCleanupSheet::toggleOpen(const QString &key) {
  if (!m_open.remove(key))
    m_open.insert(key);
  rebuild();
}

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
  const bool rowHadFocus = qobject_cast<BackupCleanupRow *>(focusWidget()) != nullptr;
  while (QLayoutItem *item = m_listLayout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
      widget->setParent(nullptr);
    }
    delete item;
  }

  for (const BackupScan::Missing &folder : m_folders) {
    const QString folderKey = key(folder);
    auto *block = new QWidget(m_list);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);

    auto *line = new QWidget(block);
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);
    const QString label = m_sheet ? m_sheet->folderLabel(folder.storageId, folder.path) : folder.path;
    auto *tick = new BackupCleanupRow(folderKey, label, m_ticked.contains(folderKey) ? CheckState::on : CheckState::off,
                                      countPhrase(folder.files, QStringLiteral("file")), folder.bytes, line);
    connect(tick, &BackupCleanupRow::clicked, this, [this, folderKey] {
      m_focus = folderKey;
      toggle(folderKey);
    });
    connect(tick, &BackupCleanupRow::focused, this, [this](const QString &id) { m_focus = id; });
    lineLayout->addWidget(tick, 1);
    const bool opened = m_open.contains(folderKey);
    auto *chevron =
        new IconButton(opened ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                       opened ? QStringLiteral("Hide the files") : QStringLiteral("Show the files"), 24, line);
    chevron->setProperty("folderKey", folderKey);
    chevron->setFocusPolicy(Qt::NoFocus);
    connect(chevron, &IconButton::clicked, this, [this, folderKey] { toggleOpen(folderKey); });
    lineLayout->addWidget(chevron);
    blockLayout->addWidget(line);

    if (opened) {
      const auto found = m_files.constFind(folderKey);
      const std::vector<BackupScan::MissingFile> *files = found == m_files.constEnd() ? nullptr : &found.value();
      const std::size_t count = files ? files->size() : 0;
      const std::size_t shown = std::min<std::size_t>(count, kListedFiles);
      for (std::size_t at = 0; at < shown; ++at) {
        const BackupScan::MissingFile &file = (*files)[at];
        auto *fileRow = new QWidget(block);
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
        QLabel *more = plainLabel(QStringLiteral("And ") + QLocale().toString(qulonglong(count - kListedFiles)) +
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
  if (focus && rowHadFocus)
    setFocusKey(focus);
}

void BackupCleanupSheet::refreshTexts() {
  if (SheetHeader *header = m_scaffold ? m_scaffold->header() : nullptr) {
    header->titleLabel()->setText(title());
    if (header->subtitleLabel())
      header->subtitleLabel()->setText(subtitle());
  }
  m_status->set(std::nullopt, status());
  const bool any = !chosen().empty();
  m_move->setText(moveTitle());
  m_move->setMinimumWidth(m_move->sizeHint().width());
  m_move->setEnabled(any);
  m_move->setToolTip(any ? QString() : QStringLiteral("Tick the folders to remove"));
}

void BackupCleanupSheet::trash(const std::vector<BackupScan::Missing> &folders) {
  std::vector<QString> locals;
  for (const BackupScan::Missing &folder : folders) {
    const auto found = m_files.constFind(key(folder));
    if (found == m_files.constEnd())
      continue;
    for (const BackupScan::MissingFile &file : found.value())
      locals.push_back(file.local);
  }
  const QString folder = m_filesFolder;
  const std::optional<QString> summary =
      BackupCleanup::remove(folder, locals, BackupCleanup::volumeName(folder), &BackupCleanup::askDelete);
  if (!summary)
    return;
  ToastsInterface::shared().post(QStringLiteral("trash"), *summary, ToastTone::success);
  QPointer<BackupSheetModel> sheet = m_sheet;
  accept();
  if (sheet)
    sheet->rescan();
}

void BackupCleanupSheet::showInFileManager() {
  const QString folder = m_filesFolder.isEmpty() && m_sheet ? m_sheet->folder() : m_filesFolder;
  QString open = folder;
  const std::vector<BackupScan::Missing> picked = chosen();
  if (!picked.empty()) {
    const auto found = m_files.constFind(key(picked.front()));
    if (found != m_files.constEnd() && !found.value().empty()) {
      const QString resolved = QFileInfo(folder).canonicalFilePath();
      if (const std::optional<QString> path = BackupCleanup::target(resolved, found.value().front().local))
        open = QFileInfo(*path).path();
    }
  }
  RevealNotice::openFolder(QUrl::fromLocalFile(open));
}

void BackupCleanupSheet::automationPass() {
  if (BackupCleanupAutomation::tickAll) {
    BackupCleanupAutomation::tickAll = false;
    m_ticked.clear();
    for (const BackupScan::Missing &folder : m_folders)
      m_ticked.insert(key(folder));
    rebuild();
  }
  if (BackupCleanupAutomation::trash) {
    BackupCleanupAutomation::trash = false;
    trash(chosen());
  }
}

void BackupCleanupSheet::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // No row starts with the focus.
  QTimer::singleShot(0, this, [this] { setFocusKey(std::nullopt); });
  if (BackupCleanupAutomation::polled && !m_poll->isActive())
    m_poll->start();
}

void BackupCleanupSheet::hideEvent(QHideEvent *event) {
  m_poll->stop();
  QDialog::hideEvent(event);
}

} // namespace vantorell
