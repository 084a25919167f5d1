#include "views/browser/StorageRow.h"
#include "model/text/ShownText.h"

#include "model/StorageInfoAlertInterface.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/FolderChange.h"
#include "model/browser/FolderListing.h"
#include "model/browser/StorageListing.h"
#include "model/browser/WindowSheets.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "views/browser/SidebarDrop.h"
#include "views/browser/SidebarLine.h"
#include "views/design/AccessibleElement.h"
#include "views/design/PlainText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

QString storageRowSymbol(const Storage &storage) {
  return storage.removable ? QStringLiteral("sdcard") : QStringLiteral("internaldrive");
}

// The folders of a listing that people see in the sidebar: no files, no
// hidden names, in the listing's order.
std::vector<Entry> storageRowFolders(const std::vector<Entry> &listed) {
  std::vector<Entry> folders;
  for (const Entry &entry : listed)
    if (entry.isFolder && !entry.name.startsWith(u'.'))
      folders.push_back(entry);
  return folders;
}

// The folders' order, as a listing of the storage's root gives it: by the
// lower-cased names compared by code point (UTF-8 byte order is code point
// order).
QByteArray storageRowKey(const Entry &folder) { return folder.name.toLower().toUtf8(); }

} // namespace

StorageRow::StorageRow(BrowserModel *model, const Storage &storage, QWidget *parent)
    : StorageRow(model, PhoneCenter::shared(), storage, parent) {}

StorageRow::StorageRow(BrowserModel *model, PhoneCenter &center, const Storage &storage, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center), m_storage(storage), m_lister(storageRootLister()),
      m_disclosure(new QToolButton(this)),
      m_line(new SidebarLine(ShownText::storageName(storage), storageRowSymbol(storage), this)),
      m_drop(new SidebarDrop(model, storage.id, QStringLiteral("/"), m_line->title(), m_line)),
      m_folderBox(new QWidget(this)), m_folderLayout(new QVBoxLayout(m_folderBox)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto *head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(0);
  m_disclosure->setAutoRaise(true);
  m_disclosure->setArrowType(Qt::RightArrow);
  m_disclosure->setFixedSize(16, 16);
  nameDisclosure();
  m_line->setAccessibleRole(QAccessible::TreeItem);
  AccessibleElement::setExpanded(m_line, true, false);
  head->addWidget(m_disclosure, 0, Qt::AlignVCenter);
  head->addWidget(m_line, 1);
  stack->addLayout(head);
  m_folderLayout->setContentsMargins(16, 0, 0, 0);
  m_folderLayout->setSpacing(0);
  m_folderBox->hide();
  stack->addWidget(m_folderBox);

  connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
  connect(m_line, &SidebarLine::clicked, this, [this] {
    m_model->go(Location::folder(m_storage.id, QStringLiteral("/")), true);
    m_model->movedByPerson();
  });
  connect(m_line, &SidebarLine::hoverChanged, this, [this](bool hovering) {
    m_hovering = hovering;
    updateLines();
  });
  connect(m_model, &BrowserModel::locationChanged, this, &StorageRow::updateLines);
  // The folder lines follow what the phone reports and what a window
  // changes, as changes of one object where they can; else the root is
  // listed again, from the core's listing that already holds it.
  m_deltaHeard = m_center.deltaRevision();
  connect(&m_center, &PhoneCenter::objectDelta, this, &StorageRow::takePhoneChange, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::revisionChanged, this, &StorageRow::revisionChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::editedHere, this, &StorageRow::takeEdit, Qt::QueuedConnection);
  updateLines();
}

void StorageRow::followPhoneChange() {
  if (!m_folders && !m_loading)
    return;
  if (m_expanded) {
    load();
    return;
  }
  if (m_loading) {
    m_loading->cancel();
    m_loading.reset();
  }
  m_folders.reset();
}

void StorageRow::revisionChanged() {
  // Changes still on their way tell what moved; once they are in, a
  // revision they don't reach was moved by something else.
  if (m_center.revision() == m_listedRevision || m_center.deltaRevision() > m_deltaHeard)
    return;
  followPhoneChange();
}

void StorageRow::takePhoneChange(const ObjectDelta &delta) {
  m_deltaHeard = std::max(m_deltaHeard, delta.to);
  // Listed (or being listed) after the change: the listing holds it.
  if ((!m_folders && !m_loading) || delta.to <= m_listedRevision)
    return;
  if (!m_expanded || m_loading || delta.from != m_listedRevision || !takeChange(delta))
    return followPhoneChange();
  m_listedRevision = delta.to;
}

void StorageRow::takeEdit(const QObject *, const std::vector<ObjectDelta> &changes) {
  if (!m_folders && !m_loading)
    return;
  if (changes.empty() || !m_expanded || m_loading)
    return followPhoneChange();
  for (const ObjectDelta &change : changes)
    if (!takeChange(change))
      return followPhoneChange();
}

bool StorageRow::takeChange(const ObjectDelta &delta) {
  if (!m_folders)
    return false;
  std::vector<Entry> &folders = *m_folders;
  const auto held = folders.begin() + static_cast<std::ptrdiff_t>(FolderChange::heldAt(folders, delta));
  std::optional<Entry> now = delta.now;
  bool top = false;
  if (now && now->storageId == m_storage.id && now->path.isEmpty()) {
    // Without its path, its folder's handle tells whether it lies at the top
    // (a file there is no line); one elsewhere is no line either.
    if (folders.empty())
      return !now->isFolder && held == folders.end();
    if (now->parent == folders.front().parent)
      now->path = QLatin1Char('/') + now->name;
    else if (held == folders.end())
      return true;
  }
  if (now && now->storageId == m_storage.id && !now->path.isEmpty()) {
    const QString &path = now->path;
    top = now->isFolder && !now->name.startsWith(u'.') && path.lastIndexOf(QLatin1Char('/')) == 0 && path.size() > 1;
    // Something in a top-level folder the row doesn't show (hidden ones
    // aside) tells of a folder made with it.
    const QString first = path.section(QLatin1Char('/'), 1, 1);
    if (!top && path.lastIndexOf(QLatin1Char('/')) > 0 && !first.startsWith(u'.') &&
        std::none_of(folders.begin(), folders.end(), [&](const Entry &folder) { return folder.name == first; }))
      return false;
  }
  if (held == folders.end() && !top)
    return true; // not a line of this row
  if (held != folders.end() && top && *held == *now)
    return true;
  bool focused = false;
  if (held != folders.end()) {
    // The folder's line goes; a folder still at the top comes back below, in
    // its place by its name now.
    const auto at = static_cast<qsizetype>(held - folders.begin());
    SidebarLine *gone = at < m_folderLines.size() ? m_folderLines[at].data() : nullptr;
    focused = gone && gone->hasFocus();
    folders.erase(held);
    if (at < m_folderLines.size())
      m_folderLines.removeAt(at);
    if (gone) {
      m_folderLayout->removeWidget(gone);
      gone->hide();
      gone->deleteLater();
    }
  }
  if (top) {
    const QByteArray key = storageRowKey(*now);
    const auto place =
        std::upper_bound(folders.begin(), folders.end(), key,
                         [](const QByteArray &name, const Entry &folder) { return name < storageRowKey(folder); });
    const auto at = static_cast<qsizetype>(place - folders.begin());
    folders.insert(place, *now);
    auto *line = folderLine(*now);
    m_folderLayout->insertWidget(int(at), line);
    m_folderLines.insert(at, line);
    if (focused)
      line->setFocus(Qt::OtherFocusReason);
  } else if (focused) {
    m_line->setFocus(Qt::OtherFocusReason);
  }
  updateLines();
  Q_EMIT foldersShown();
  return true;
}

void StorageRow::setStorage(const Storage &storage) {
  m_storage = storage;
  const QString shown = ShownText::storageName(storage);
  m_line->setTitle(shown);
  m_line->setSymbol(storageRowSymbol(storage));
  m_drop->setName(shown);
  nameDisclosure();
  updateLines();
}

// Said with its storage: a phone with a card has two such arrows.
void StorageRow::nameDisclosure() {
  m_disclosure->setAccessibleName(
      (m_expanded ? QStringLiteral("Hide folders of ") : QStringLiteral("Show folders of ")) +
      ShownText::storageName(m_storage));
}

void StorageRow::setExpanded(bool expanded) {
  if (m_expanded == expanded)
    return;
  m_expanded = expanded;
  m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  nameDisclosure();
  AccessibleElement::setExpanded(m_line, true, expanded);
  if (!expanded && m_folderBox->isAncestorOf(QApplication::focusWidget()))
    m_line->setFocus(Qt::OtherFocusReason);
  m_folderBox->setVisible(expanded);
  if (expanded && !m_folders)
    load();
}

QStringList StorageRow::menuTitles() {
  return {QStringLiteral("Properties"), QStringLiteral("Refresh"), QStringLiteral("Back Up Phone\u2026")};
}

void StorageRow::load() {
  const std::shared_ptr<ConnectedPhone> phone = m_center.phone();
  if (!phone)
    return;
  if (m_loading)
    m_loading->cancel();
  const CancelToken token;
  m_loading = token;
  // The listing holds at least what the phone reported so far.
  m_listedRevision = m_center.revision();
  startDetached(loadTask(phone, token), "list a storage's folders");
}

Task<void> StorageRow::loadTask(std::shared_ptr<ConnectedPhone> phone, CancelToken token) {
  const QPointer<StorageRow> self(this);
  const Lister lister = m_lister;
  const std::uint32_t storage = m_storage.id;
  std::vector<Entry> folders;
  try {
    QCoro::Task<std::vector<Entry>> call = listStorage(phone, storage, lister);
    const std::vector<Entry> listed = co_await call;
    folders = storageRowFolders(listed);
  } catch (...) {
    // A failed listing shows no folders; Refresh lists again.
    folders.clear();
  }
  // Only the latest listing, and only for the phone that is still open.
  if (!self || token.isCancelled() || self->m_center.phone() != phone)
    co_return;
  self->m_loading.reset();
  self->m_folders = std::move(folders);
  self->showFolders();
}

void StorageRow::refresh() {
  if (m_loading) {
    m_loading->cancel();
    m_loading.reset();
  }
  m_folders.reset();
  showFolders();
  if (m_expanded)
    load();
  m_model->listing().reload();
}

void StorageRow::showFolders() {
  for (const QPointer<SidebarLine> &line : m_folderLines)
    if (line) {
      m_folderLayout->removeWidget(line);
      line->hide();
      line->deleteLater();
    }
  m_folderLines.clear();
  if (m_folders) {
    for (const Entry &entry : *m_folders) {
      SidebarLine *line = folderLine(entry);
      m_folderLayout->addWidget(line);
      m_folderLines << line;
    }
  }
  updateLines();
  Q_EMIT foldersShown();
}

SidebarLine *StorageRow::folderLine(const Entry &entry) {
  auto *line = new SidebarLine(ShownText::name(entry.name), QStringLiteral("folder"), m_folderBox);
  line->setAccessibleRole(QAccessible::TreeItem);
  new SidebarDrop(m_model, m_storage.id, entry.path, ShownText::name(entry.name), line);
  const std::uint32_t storage = m_storage.id;
  const QString path = entry.path;
  connect(line, &SidebarLine::clicked, this, [this, storage, path] {
    m_model->go(Location::folder(storage, path), true);
    m_model->movedByPerson();
  });
  return line;
}

void StorageRow::updateLines() {
  const std::optional<Location> &location = m_model->location();
  m_line->setSelected(location && *location == Location::folder(m_storage.id, QStringLiteral("/")));
  m_line->setTrailingText(m_hovering ? freeSpaceText(m_storage.free) : QString());
  m_line->setToolTip(storageSpaceText(m_storage.free, m_storage.capacity));
  // The free space is read as the row's value, hovered or not.
  AccessibleElement::setValue(m_line, freeSpaceText(m_storage.free));
  if (m_folders) {
    for (qsizetype i = 0; i < m_folderLines.size() && i < qsizetype(m_folders->size()); ++i)
      if (m_folderLines[i])
        m_folderLines[i]->setSelected(location && *location == Location::folder(m_storage.id, (*m_folders)[i].path));
  }
}

QList<SidebarLine *> StorageRow::folderLines() const {
  QList<SidebarLine *> lines;
  for (const QPointer<SidebarLine> &line : m_folderLines)
    if (line)
      lines << line.data();
  return lines;
}

QList<QWidget *> StorageRow::focusOrder() const {
  QList<QWidget *> order{m_disclosure, m_line};
  for (SidebarLine *line : folderLines())
    order << line;
  return order;
}

void StorageRow::showInfo() { StorageInfoAlertInterface::shared().show(m_storage); }

void StorageRow::backUp() { m_model->sheets().setSheet(BrowserSheet::backup()); }

void StorageRow::keyPressEvent(QKeyEvent *event) {
  const bool onStorage = m_line->hasFocus();
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Right && onStorage) {
      setExpanded(true);
      return;
    }
    if (event->key() == Qt::Key_Left) {
      if (onStorage)
        setExpanded(false);
      else
        m_line->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void StorageRow::contextMenuEvent(QContextMenuEvent *event) {
  // The folder lines have no menu of their own.
  if (m_folderBox->isVisible() && m_folderBox->geometry().contains(event->pos())) {
    event->ignore();
    return;
  }
  // The menu lives on its own: the sidebar may drop this row while it is
  // open (the phone locks or goes away), which then closes it. The alert
  // runs after the menu's click, from the application, on a copy of the
  // storage, so dropping the row while it shows is harmless too.
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(QStringLiteral("Properties")), &QAction::triggered, this, [storage = m_storage] {
    QTimer::singleShot(0, qApp, [storage] { StorageInfoAlertInterface::shared().show(storage); });
  });
  connect(menu->addAction(QStringLiteral("Refresh")), &QAction::triggered, this, &StorageRow::refresh);
  connect(menu->addAction(QStringLiteral("Back Up Phone\u2026")), &QAction::triggered, this, &StorageRow::backUp);
  menu->popup(event->globalPos());
}

} // namespace vantorell
