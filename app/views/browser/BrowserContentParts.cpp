// The parts of a browser window, each made for this window. The backup
// reminder and the notices come with the backup and transfers views.
#include "views/browser/BrowserContent.h"

#include "model/PhoneCenter.h"
#include "model/ConnectedPhone.h"
#include "model/browser/Shortcut.h"
#include "views/browser/ContentHeader.h"
#include "views/browser/PhoneStateView.h"
#include "views/browser/ReadErrorBar.h"
#include "views/browser/SidebarView.h"
#include "views/browser/SkeletonGrid.h"
#include "views/browser/StatusBar.h"
#include "views/browser/WindowOpener.h"
#include "views/files/IconBrowser.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The stand-in file view: the visible entries by name. Double-click or
// Return opens a folder; Backspace and Alt+Up go to the parent folder.
class BrowserPlaceholderFileList final : public QListWidget {
public:
  explicit BrowserPlaceholderFileList(BrowserModel &model) : m_model(model) {
    setObjectName(QStringLiteral("fileList"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { open(item); });
    for (auto signal : {&BrowserModel::entriesChanged, &BrowserModel::queryTextChanged,
                        &BrowserModel::photoFilterChanged, &BrowserModel::sortKeyChanged,
                        &BrowserModel::ascendingChanged, &BrowserModel::wholeResultsChanged,
                        &BrowserModel::searchWholePhoneChanged, &BrowserModel::newKeysChanged})
      connect(&model, signal, this, [this] { refill(); });
    refill();
  }

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Backspace ||
        (event->key() == Qt::Key_Up && event->modifiers().testFlag(Qt::AltModifier))) {
      m_model.goUp();
      return;
    }
    QListWidget::keyPressEvent(event);
  }

private:
  void refill() {
    m_entries = m_model.visibleEntries();
    clear();
    for (const Entry &entry : m_entries) {
      auto *item = new QListWidgetItem(entry.isFolder ? entry.name + QLatin1Char('/') : entry.name, this);
      item->setData(Qt::UserRole, QVariant::fromValue<quint64>(entry.id()));
    }
  }
  void open(QListWidgetItem *item) {
    const int row = this->row(item);
    if (row < 0 || row >= int(m_entries.size()))
      return;
    const Entry &entry = m_entries[std::size_t(row)];
    if (entry.isFolder)
      m_model.go(Location::folder(entry.storageId, entry.path));
  }

  BrowserModel &m_model;
  std::vector<Entry> m_entries;
};

} // namespace

QWidget *BrowserContent::makeSidebar() { return new SidebarView(&m_model, m_center); }

QWidget *BrowserContent::makeHeader() { return new ContentHeader(&m_model, m_center); }

QWidget *BrowserContent::makeStatusBar() { return new StatusBar(&m_model, m_center); }

QWidget *BrowserContent::makeReadErrorBar() {
  auto *bar = new ReadErrorBar(&m_model);
  BrowserModel &model = m_model;
  bar->setCloseAction([&model] { model.dismissReadError(); });
  return bar;
}

// The backup reminder comes with the backup views.
QWidget *BrowserContent::makeReminderBar() { return nullptr; }

QWidget *BrowserContent::makeSkeleton() { return new SkeletonGrid(&m_model); }

QWidget *BrowserContent::makePhoneStateView() {
  auto *screen = new PhoneStateView(&m_model, m_center);
  connect(screen, &PhoneStateView::openWindow, screen, [](const QString &id) { WindowOpener::shared().open(id); });
  return screen;
}

QWidget *BrowserContent::makeFileView(ViewMode mode) {
  if (mode == ViewMode::icons)
    return new IconBrowser(&m_model);
  return new BrowserPlaceholderFileList(m_model);
}

// The notices come with the transfers views.
QWidget *BrowserContent::makeToastStack() { return nullptr; }

} // namespace vantorell
