#include "views/browser/StorageRow.h"

#include "bridge/PhoneDevice.h"
#include "model/ConnectedPhone.h"
#include "model/PhoneCenter.h"
#include "model/StorageInfoAlertInterface.h"
#include "model/browser/BrowserModel.h"
#include "task/PhoneIO.h"
#include "views/browser/SidebarDrop.h"
#include "views/browser/SidebarLine.h"
#include "views/design/AccessibleElement.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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

} // namespace

StorageRow::StorageRow(BrowserModel *model, const Storage &storage, QWidget *parent)
    : StorageRow(model, PhoneCenter::shared(), storage, parent) {}

StorageRow::StorageRow(BrowserModel *model, PhoneCenter &center, const Storage &storage, QWidget *parent)
    : QWidget(parent), model_(model), center_(center), storage_(storage),
      lister_([](PhoneDevice &device, std::uint32_t id) { return device.list(id, QStringLiteral("/")); }),
      disclosure_(new QToolButton(this)), line_(new SidebarLine(storage.name(), storageRowSymbol(storage), this)),
      drop_(new SidebarDrop(model, storage.id, QStringLiteral("/"), storage.name(), line_)),
      folderBox_(new QWidget(this)), folderLayout_(new QVBoxLayout(folderBox_)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto *head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(0);
  disclosure_->setAutoRaise(true);
  disclosure_->setArrowType(Qt::RightArrow);
  disclosure_->setFixedSize(16, 16);
  disclosure_->setAccessibleName(QStringLiteral("Show folders"));
  line_->setAccessibleRole(QAccessible::TreeItem);
  AccessibleElement::setExpanded(line_, true, false);
  head->addWidget(disclosure_, 0, Qt::AlignVCenter);
  head->addWidget(line_, 1);
  stack->addLayout(head);
  folderLayout_->setContentsMargins(16, 0, 0, 0);
  folderLayout_->setSpacing(0);
  folderBox_->hide();
  stack->addWidget(folderBox_);

  connect(disclosure_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  connect(line_, &SidebarLine::clicked, this,
          [this] { model_->go(Location::folder(storage_.id, QStringLiteral("/")), true); });
  connect(line_, &SidebarLine::hoverChanged, this, [this](bool hovering) {
    hovering_ = hovering;
    updateLines();
  });
  connect(model_, &BrowserModel::locationChanged, this, &StorageRow::updateLines);
  updateLines();
}

void StorageRow::setStorage(const Storage &storage) {
  storage_ = storage;
  line_->setTitle(storage.name());
  line_->setSymbol(storageRowSymbol(storage));
  drop_->setName(storage.name());
  updateLines();
}

void StorageRow::setExpanded(bool expanded) {
  if (expanded_ == expanded)
    return;
  expanded_ = expanded;
  disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  AccessibleElement::setExpanded(line_, true, expanded);
  if (!expanded && folderBox_->isAncestorOf(QApplication::focusWidget()))
    line_->setFocus(Qt::OtherFocusReason);
  folderBox_->setVisible(expanded);
  if (expanded && !folders_)
    load();
}

QStringList StorageRow::menuTitles() {
  return {QStringLiteral("Properties"), QStringLiteral("Refresh"), QStringLiteral("Back Up Phone\u2026")};
}

void StorageRow::load() {
  const std::shared_ptr<ConnectedPhone> phone = center_.phone();
  if (!phone)
    return;
  if (loading_)
    loading_->cancel();
  const CancelToken token;
  loading_ = token;
  startDetached(loadTask(phone, token), "list a storage's folders");
}

Task<void> StorageRow::loadTask(std::shared_ptr<ConnectedPhone> phone, CancelToken token) {
  const QPointer<StorageRow> self(this);
  const Lister lister = lister_;
  const std::uint32_t storage = storage_.id;
  auto list = [phone, lister, storage] { return lister(*phone->device, storage); };
  std::vector<Entry> folders;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(list);
    const std::vector<Entry> listed = co_await call;
    folders = storageRowFolders(listed);
  } catch (...) {
    // A failed listing shows no folders; Refresh lists again.
    folders.clear();
  }
  // Only the latest listing, and only for the phone that is still open.
  if (!self || token.isCancelled() || self->center_.phone() != phone)
    co_return;
  self->loading_.reset();
  self->folders_ = std::move(folders);
  self->showFolders();
}

void StorageRow::refresh() {
  if (loading_) {
    loading_->cancel();
    loading_.reset();
  }
  folders_.reset();
  showFolders();
  if (expanded_)
    load();
  model_->reload();
}

void StorageRow::showFolders() {
  for (const QPointer<SidebarLine> &line : folderLines_)
    if (line) {
      line->hide();
      line->deleteLater();
    }
  folderLines_.clear();
  if (folders_) {
    for (const Entry &entry : *folders_) {
      auto *line = new SidebarLine(entry.name, QStringLiteral("folder"), folderBox_);
      line->setAccessibleRole(QAccessible::TreeItem);
      new SidebarDrop(model_, storage_.id, entry.path, entry.name, line);
      const std::uint32_t storage = storage_.id;
      const QString path = entry.path;
      connect(line, &SidebarLine::clicked, this, [this, storage, path] { model_->go(Location::folder(storage, path), true); });
      folderLayout_->addWidget(line);
      folderLines_ << line;
    }
  }
  updateLines();
  Q_EMIT foldersShown();
}

void StorageRow::updateLines() {
  const std::optional<Location> &location = model_->location();
  line_->setSelected(location && *location == Location::folder(storage_.id, QStringLiteral("/")));
  line_->setTrailingText(hovering_ ? byteString(storage_.free) + QStringLiteral(" free") : QString());
  line_->setToolTip(byteString(storage_.free) + QStringLiteral(" free of ") + byteString(storage_.capacity));
  // The free space is read as the row's value, hovered or not.
  AccessibleElement::setValue(line_, byteString(storage_.free) + QStringLiteral(" free"));
  if (folders_) {
    for (qsizetype i = 0; i < folderLines_.size() && i < qsizetype(folders_->size()); ++i)
      if (folderLines_[i])
        folderLines_[i]->setSelected(location && *location == Location::folder(storage_.id, (*folders_)[i].path));
  }
}

QList<SidebarLine *> StorageRow::folderLines() const {
  QList<SidebarLine *> lines;
  for (const QPointer<SidebarLine> &line : folderLines_)
    if (line)
      lines << line.data();
  return lines;
}

QList<QWidget *> StorageRow::focusOrder() const {
  QList<QWidget *> order{disclosure_, line_};
  for (SidebarLine *line : folderLines())
    order << line;
  return order;
}

void StorageRow::showInfo() { StorageInfoAlertInterface::shared().show(storage_); }

void StorageRow::backUp() { model_->setSheet(BrowserSheet::backup()); }

void StorageRow::keyPressEvent(QKeyEvent *event) {
  const bool onStorage = line_->hasFocus();
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Right && onStorage) {
      setExpanded(true);
      return;
    }
    if (event->key() == Qt::Key_Left) {
      if (onStorage)
        setExpanded(false);
      else
        line_->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void StorageRow::contextMenuEvent(QContextMenuEvent *event) {
  // The folder lines have no menu of their own.
  if (folderBox_->isVisible() && folderBox_->geometry().contains(event->pos())) {
    event->ignore();
    return;
  }
  // The menu lives on its own: the sidebar may drop this row while it is
  // open (the phone locks or goes away), which then closes it. The alert
  // runs after the menu's click, from the application, on a copy of the
  // storage, so dropping the row while it shows is harmless too.
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(QStringLiteral("Properties")), &QAction::triggered, this, [storage = storage_] {
    QTimer::singleShot(0, qApp, [storage] { StorageInfoAlertInterface::shared().show(storage); });
  });
  connect(menu->addAction(QStringLiteral("Refresh")), &QAction::triggered, this, &StorageRow::refresh);
  connect(menu->addAction(QStringLiteral("Back Up Phone\u2026")), &QAction::triggered, this, &StorageRow::backUp);
  menu->popup(event->globalPos());
}

} // namespace vantorell
