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
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vantorell {

namespace {

QString storageRowSymbol(const Storage &storage) {
  return storage.removable ? QStringLiteral("sdcard") : QStringLiteral("internaldrive");
}

// Whether the sidebar shows a line for a row of the root: folders only, and
// no hidden names.
bool showsLine(const Entry &entry) { return entry.isFolder && !entry.name.startsWith(u'.'); }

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
  connect(&m_owner, &EntryList::changed, this, &StorageRow::followRows);
  // The owner takes what the phone reports and what a window changes, as
  // changes of one object where it can; else the root is listed again, from
  // the core's listing that already holds it.
  m_deltaHeard = m_center.deltaRevision();
  connect(&m_center, &PhoneCenter::objectDelta, this, &StorageRow::takePhoneChange, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::revisionChanged, this, &StorageRow::revisionChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::editedHere, this, &StorageRow::takeEdit, Qt::QueuedConnection);
  updateLines();
}

void StorageRow::followPhoneChange() {
  if (!m_listed && !m_loading)
    return;
  if (m_expanded) {
    load();
    return;
  }
  forget();
}

void StorageRow::forget() {
  if (m_loading) {
    m_loading->cancel();
    m_loading.reset();
  }
  m_listed = false;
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
  if ((!m_listed && !m_loading) || delta.to <= m_listedRevision)
    return;
  if (!m_expanded || m_loading || delta.from != m_listedRevision || !takeChange(delta))
    return followPhoneChange();
  m_listedRevision = delta.to;
}

void StorageRow::takeEdit(const QObject *, const std::vector<ObjectDelta> &changes) {
  if (!m_listed && !m_loading)
    return;
  if (changes.empty() || !m_expanded || m_loading)
    return followPhoneChange();
  for (const ObjectDelta &change : changes)
    if (!takeChange(change))
      return followPhoneChange();
}

bool StorageRow::takeChange(const ObjectDelta &delta) {
  const QString root = QStringLiteral("/");
  // The owner holds the root as listed, hidden names too: the lines leave
  // those out, not the items. Something in a top-level folder it doesn't
  // hold tells of a folder made with it.
  if (FolderChange::inUnheldFolder(*m_owner.items(), delta, m_storage.id, root, true))
    return false;
  return m_owner.takeChange(delta, Location::folder(m_storage.id, root), true) == EntryList::Taken::taken;
}

void StorageRow::followRows(const EntryList::Change &change) {
  using Kind = EntryList::Op::Kind;
  const std::vector<Entry> &after = *change.after;
  bool lined = false;
  bool focused = false;
  // Each op as told: removals on the rows as they are, insertions and
  // changes at their rows after.
  for (const EntryList::Op &op : change.ops) {
    const auto first = static_cast<size_t>(op.first);
    const auto end = first + static_cast<size_t>(op.count);
    switch (op.kind) {
    case Kind::removed:
      for (size_t k = first; k < end; ++k) {
        lined = lined || m_rows[k].line;
        focused = dropLine(m_rows[k]) || focused;
      }
      m_rows.erase(m_rows.begin() + std::ptrdiff_t(first), m_rows.begin() + std::ptrdiff_t(end));
      break;
    case Kind::inserted: {
      m_rows.insert(m_rows.begin() + std::ptrdiff_t(first), end - first, Row{});
      int at = linesBefore(first);
      for (size_t k = first; k < end; ++k)
        if (m_rows[k].entry = after[k]; showLine(k, at)) {
          ++at;
          lined = true;
        }
      break;
    }
    case Kind::changed:
      for (size_t k = first; k < end; ++k) {
        Row &row = m_rows[k];
        const Entry was = std::exchange(row.entry, after[k]);
        // A line that shows the same name and place stays; else the line
        // is made again where it is, with the focus it had (a rename).
        if (row.line ? showsLine(row.entry) && was.name == row.entry.name && was.path == row.entry.path
                     : !showsLine(row.entry))
          continue;
        Row gone{was, row.line};
        row.line.clear();
        showLine(k, linesBefore(k));
        if (gone.line && gone.line->hasFocus() && row.line) {
          row.line->show();
          row.line->setFocus(Qt::OtherFocusReason);
        }
        focused = dropLine(gone) || focused;
        lined = true;
      }
      break;
    case Kind::moved:
    case Kind::rearranged: lined = rearrange(after) || lined; break;
    case Kind::reset:
      for (Row &row : m_rows) {
        lined = lined || row.line;
        focused = dropLine(row) || focused;
      }
      m_rows.clear();
      m_rows.reserve(after.size());
      for (int at = 0; const Entry &entry : after) {
        m_rows.push_back(Row{entry, nullptr});
        if (showLine(m_rows.size() - 1, at)) {
          ++at;
          lined = true;
        }
      }
      break;
    }
  }
  // A line that went with the focus leaves it to the storage line.
  if (focused)
    m_line->setFocus(Qt::OtherFocusReason);
  if (lined)
    orderLines();
  updateLines();
  if (lined)
    Q_EMIT foldersShown();
}

// A screen reader meets the lines in their box's order of children, and Tab
// in the focus chain, not in the layout's: each line, in the layout's order,
// goes to the end of both.
void StorageRow::orderLines() {
  QWidget *previous = m_line;
  for (int k = 0; k < m_folderLayout->count(); ++k)
    if (auto *line = qobject_cast<SidebarLine *>(m_folderLayout->itemAt(k)->widget())) {
      line->raise();
      QWidget::setTabOrder(previous, line);
      previous = line;
    }
}

int StorageRow::linesBefore(size_t k) const {
  return int(std::count_if(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(k),
                           [](const Row &earlier) { return bool(earlier.line); }));
}

bool StorageRow::showLine(size_t k, int at) {
  Row &row = m_rows[k];
  if (!showsLine(row.entry))
    return false;
  row.line = folderLine(row.entry);
  m_folderLayout->insertWidget(at, row.line);
  return true;
}

bool StorageRow::dropLine(Row &row) {
  SidebarLine *gone = row.line.data();
  row.line.clear();
  if (!gone)
    return false;
  const bool focused = gone->hasFocus();
  m_folderLayout->removeWidget(gone);
  gone->hide();
  gone->deleteLater();
  return focused;
}

bool StorageRow::rearrange(const std::vector<Entry> &after) {
  QHash<std::uint64_t, size_t> was;
  for (size_t k = 0; k < m_rows.size(); ++k)
    was.insert(m_rows[k].entry.id(), k);
  // A row kept keeps its entry as it was until a change of it is told.
  std::vector<Row> rows;
  rows.reserve(after.size());
  bool lined = false;
  for (const Entry &entry : after) {
    const auto at = was.constFind(entry.id());
    if (at == was.constEnd()) {
      rows.push_back(Row{entry, showsLine(entry) ? folderLine(entry) : nullptr});
      lined = lined || rows.back().line;
      continue;
    }
    rows.push_back(m_rows[*at]);
    m_rows[*at].line.clear();
  }
  bool focused = false;
  for (Row &gone : m_rows) {
    lined = lined || gone.line;
    focused = dropLine(gone) || focused;
  }
  m_rows = std::move(rows);
  int place = 0;
  for (const Row &row : m_rows)
    if (row.line) {
      m_folderLayout->removeWidget(row.line);
      m_folderLayout->insertWidget(place++, row.line);
    }
  if (focused)
    m_line->setFocus(Qt::OtherFocusReason);
  return lined;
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
  if (expanded && !m_listed)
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
  auto listed = std::make_shared<std::vector<Entry>>();
  try {
    QCoro::Task<std::vector<Entry>> call = listStorage(phone, storage, lister);
    *listed = co_await call;
  } catch (...) {
    // A failed listing shows no folders; Refresh lists again.
    listed->clear();
  }
  // Only the latest listing, and only for the phone that is still open.
  if (!self || token.isCancelled() || self->m_center.phone() != phone)
    co_return;
  self->m_loading.reset();
  self->m_listed = true;
  // The owner tells how the listing differs from its items; a short list's
  // rows, and the lines with them, are in at once.
  self->m_owner.takeItems(std::move(listed));
  self->m_owner.arrangeNow();
}

void StorageRow::refresh() {
  forget();
  // The lines go until the root is listed again.
  m_owner.takeItems(nullptr);
  m_owner.arrangeNow();
  if (m_expanded)
    load();
  m_model->listing().reload();
}

std::optional<std::vector<Entry>> StorageRow::folders() const {
  if (!m_listed)
    return std::nullopt;
  std::vector<Entry> shown;
  for (const Row &row : m_rows)
    if (row.line)
      shown.push_back(row.entry);
  return shown;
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
  for (const Row &row : m_rows)
    if (row.line)
      row.line->setSelected(location && *location == Location::folder(m_storage.id, row.entry.path));
}

QList<SidebarLine *> StorageRow::folderLines() const {
  QList<SidebarLine *> lines;
  for (const Row &row : m_rows)
    if (row.line)
      lines << row.line.data();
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
