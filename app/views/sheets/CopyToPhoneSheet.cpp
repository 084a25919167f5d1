#include "views/sheets/CopyToPhoneSheet.h"
#include "model/text/ShownText.h"

#include "bridge/Storage.h"
#include "model/ConnectedPhone.h"
#include "model/PhoneCenter.h"
#include "model/TransferCenterInterface.h"
#include "model/browser/BrowserModel.h"
#include "model/transfer/TransferRules.h"
#include "task/PhoneIO.h"
#include "task/Task.h"
#include "model/text/CopyProgressText.h"
#include "views/design/DialogRow.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/SheetStatus.h"
#include "views/sheets/DialogCardContent.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <sys/stat.h>

namespace vantorell {

namespace {

const QString kCopyToPhoneRefusal =
    QStringLiteral(" can't go to this SD card: its FAT32 format doesn't allow files over 4 GB.");

bool copyToPhoneIsDirectory(const QUrl &url) {
  struct stat info {};
  return ::stat(QFile::encodeName(url.toLocalFile()).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

CopyToPhoneSheet::CopyToPhoneSheet(BrowserModel *model, BrowserSheet sheet, QString choice, std::vector<Folder> folders,
                                   QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), m_choice(std::move(choice)), m_folders(std::move(folders)) {
  auto *section = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  Environment::setDomainTint(section, amber());
  Environment::setDomainFill(section, amberFill());
  auto *card = new DialogCardContent;
  m_picker = new QComboBox;
  m_picker->setAccessibleName(QStringLiteral("Folder"));
  m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto *pickerRow = new QWidget;
  auto *pickerLine = new QHBoxLayout(pickerRow);
  pickerLine->setContentsMargins(0, 0, 0, 0);
  pickerLine->addWidget(m_picker);
  pickerLine->addStretch(1);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, pickerRow));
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
  connect(m_picker, &QComboBox::activated, this, [this](int index) {
    m_choice = m_picker->itemData(index).toString();
    refresh();
  });
  connect(&center(), &PhoneCenter::phoneChanged, this, &CopyToPhoneSheet::refresh);
  fillPicker();
  refresh();
  startDetached(measureItems(), "measure the items of a copy to the phone");
}

PhoneCenter &CopyToPhoneSheet::center() const { return model() ? model()->phoneCenter() : PhoneCenter::shared(); }

void CopyToPhoneSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  m_measures.reset();
  refresh();
  startDetached(measureItems(), "measure the items of a copy to the phone");
}

void CopyToPhoneSheet::showEvent(QShowEvent *event) {
  SheetDialog::showEvent(event);
  if (!m_loadStarted) {
    m_loadStarted = true;
    startDetached(load(), "list the folders of a copy to the phone");
  }
}

QString CopyToPhoneSheet::lastComponent(const QUrl &url) {
  QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path.section(QLatin1Char('/'), -1);
}

QString CopyToPhoneSheet::namesLine(const QList<QUrl> &urls) {
  QStringList names;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, urls.size()); ++i)
    names << ShownText::name(lastComponent(urls[i]));
  QString line = names.join(QStringLiteral(", "));
  if (urls.size() >= 4)
    line += QStringLiteral(" and ") + QLocale().toString(qint64(urls.size() - 3)) + QStringLiteral(" more");
  return line;
}

std::vector<CopyToPhoneSheet::Measure> CopyToPhoneSheet::measure(const QList<QUrl> &urls) {
  std::vector<Measure> measures;
  measures.reserve(std::size_t(urls.size()));
  for (const QUrl &url : urls)
    measures.push_back({copyToPhoneIsDirectory(url), TransferRules::totalSize(url), TransferRules::largestFile(url)});
  return measures;
}

QCoro::Task<void> CopyToPhoneSheet::measureItems() {
  const std::uint64_t run = ++m_measuring;
  const QPointer<CopyToPhoneSheet> self(this);
  auto work = [items = urls()] { return measure(items); };
  QCoro::Task<std::vector<Measure>> call = PhoneIO::runOn(QThreadPool::globalInstance(), work);
  std::vector<Measure> found = co_await call;
  if (!self || run != m_measuring)
    co_return;
  m_measures = std::move(found);
  refresh();
  Q_EMIT measuredChanged();
}

std::optional<QString> CopyToPhoneSheet::summary() const {
  if (!m_measures)
    return std::nullopt;
  qint64 total = 0;
  bool allFolders = true;
  for (const Measure &one : *m_measures) {
    total += one.total;
    allFolders = allFolders && one.folder;
  }
  return countPhrase(qint64(m_measures->size()), allFolders ? QStringLiteral("folder") : QStringLiteral("item")) +
         QStringLiteral(" · ") + byteString(total);
}

std::optional<Storage> CopyToPhoneSheet::chosenStorage() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  if (!phone)
    return std::nullopt;
  const auto folder =
      std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder &f) { return f.key == m_choice; });
  if (folder == m_folders.end())
    return std::nullopt;
  for (const Storage &storage : phone->storages)
    if (storage.id == folder->storage)
      return storage;
  return std::nullopt;
}

QStringList CopyToPhoneSheet::refused() const {
  QStringList names;
  const std::optional<Storage> storage = chosenStorage();
  if (!storage || !storage->maxFileSize || !m_measures)
    return names;
  const QList<QUrl> &items = urls();
  for (qsizetype i = 0; i < items.size() && std::size_t(i) < m_measures->size(); ++i)
    if ((*m_measures)[std::size_t(i)].largest > *storage->maxFileSize)
      names << ShownText::name(lastComponent(items[i]));
  return names;
}

void CopyToPhoneSheet::fillPicker() {
  const QSignalBlocker block(m_picker);
  m_picker->clear();
  for (const Folder &folder : m_folders)
    m_picker->addItem(folder.label, folder.key);
  m_picker->setCurrentIndex(m_picker->findData(m_choice));
}

void CopyToPhoneSheet::refresh() {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  setHeader(QStringLiteral("Copy to ") + (phone ? phone->shownName() : QStringLiteral("the Phone")), summary());
  m_names->setText(namesLine(urls()));

  std::optional<QString> error;
  std::optional<QString> note;
  const QStringList tooBig = refused();
  if (!tooBig.isEmpty())
    error = tooBig.join(QStringLiteral(", ")) + kCopyToPhoneRefusal;
  if (const std::optional<Storage> storage = chosenStorage(); storage && storage->free)
    note = byteString(*storage->free) + QStringLiteral(" free on ") + ShownText::storageName(*storage);
  m_status->set(error, note);

  m_copyButton->setEnabled(!m_folders.empty() && phone);
  m_copyButton->setToolTip(phone ? QStringLiteral("Copy to the chosen folder")
                                 : QStringLiteral("Connect the phone first"));
  fitStatus();
}

QCoro::Task<void> CopyToPhoneSheet::load() {
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  if (!phone)
    co_return;
  const QPointer<CopyToPhoneSheet> self(this);
  m_listedPhone = phone;
  std::vector<Folder> rows;
  bool lastUsed = false;
  const std::vector<Storage> storages = phone->storages;
  if (const std::optional<PhoneCenter::Folder> last = center().lastFolder()) {
    for (const Storage &storage : storages)
      if (storage.id == last->storageId) {
        rows.push_back(
            {QString::number(last->storageId) + QLatin1Char(':') + last->path,
             CopyProgressText::phoneLabel(ShownText::storageName(storage), last->path) + QStringLiteral(" (last used)"),
             last->storageId, last->path});
        lastUsed = true;
        break;
      }
  }
  const std::shared_ptr<PhoneDevice> device = phone->device;
  for (const Storage &storage : storages) {
    const QString id = QString::number(storage.id);
    rows.push_back({id + QStringLiteral(":/"), ShownText::storageName(storage), storage.id, QStringLiteral("/")});
    const std::uint32_t storageId = storage.id;
    auto listRoot = [device, storageId] {
      try {
        return device->list(storageId, QStringLiteral("/"));
      } catch (...) {
        return std::vector<Entry>();
      }
    };
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(listRoot);
    const std::vector<Entry> listed = co_await call;
    if (!self)
      co_return;
    for (const Entry &entry : listed) {
      if (!entry.isFolder || entry.name.startsWith(QLatin1Char('.')) || entry.name == QStringLiteral("Android"))
        continue;
      rows.push_back({id + QLatin1Char(':') + entry.path,
                      CopyProgressText::phoneLabel(ShownText::storageName(storage), entry.path), storage.id,
                      entry.path});
    }
  }
  QSet<QString> seen;
  std::vector<Folder> unique;
  for (Folder &row : rows)
    if (!seen.contains(row.key)) {
      seen.insert(row.key);
      unique.push_back(std::move(row));
    }
  m_folders = std::move(unique);
  if (m_choice.isEmpty()) {
    const auto download = std::find_if(m_folders.begin(), m_folders.end(),
                                       [](const Folder &f) { return f.path == QStringLiteral("/Download"); });
    if (lastUsed)
      m_choice = m_folders.front().key;
    else if (download != m_folders.end())
      m_choice = download->key;
    else if (!m_folders.empty())
      m_choice = m_folders.front().key;
  }
  fillPicker();
  refresh();
  Q_EMIT loaded();
}

void CopyToPhoneSheet::copy() {
  const auto folder =
      std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder &f) { return f.key == m_choice; });
  if (folder == m_folders.end())
    return;
  const Folder chosen = *folder;
  const QList<QUrl> items = urls();
  BrowserModel *window = model();
  dismiss();
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  // Only the phone the folders were read from: another one may have a
  // storage with the same id and a folder with the same path.
  if (!phone || phone != m_listedPhone.lock())
    return;
  // The window's road, so names already taken in the folder are dealt with
  // as "Same names" says, as they are for files dropped on it.
  if (window)
    window->copyToPhone(items, chosen.storage, chosen.path);
  else
    TransferCenterInterface::shared().copyToPhone(items, phone, chosen.storage, chosen.path);
}

} // namespace vantorell
