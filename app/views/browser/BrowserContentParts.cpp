// The parts of a browser window that other work provides. Each factory makes
// the widget for this window; until the real part lands it makes a plain
// stand-in that still reads the model and lets a person browse.
#include "views/browser/BrowserContent.h"

#include "model/PhoneCenter.h"
#include "model/ConnectedPhone.h"
#include "model/browser/Shortcut.h"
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

// The stand-in sidebar: the shortcuts, then the open phone's storages.
class BrowserPlaceholderSidebar final : public QListWidget {
public:
  BrowserPlaceholderSidebar(BrowserModel &model, PhoneCenter &center) : m_model(model), m_center(center) {
    setObjectName(QStringLiteral("sidebar"));
    connect(&center, &PhoneCenter::phoneChanged, this, [this] { refill(); });
    connect(&center, &PhoneCenter::stateChanged, this, [this] { refill(); });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { open(item); });
    refill();
  }

private:
  void refill() {
    clear();
    m_places.clear();
    for (Shortcut shortcut : allShortcuts()) {
      addItem(title(shortcut));
      m_places.push_back(Location::shortcut(shortcut));
    }
    if (const auto &phone = m_center.phone())
      for (const Storage &storage : phone->storages) {
        addItem(storage.name());
        m_places.push_back(Location::folder(storage.id, QStringLiteral("/")));
      }
  }
  void open(QListWidgetItem *item) {
    const int at = row(item);
    if (at >= 0 && at < int(m_places.size()) && m_center.state().is(PhoneState::Kind::ready))
      m_model.go(m_places[std::size_t(at)]);
  }

  BrowserModel &m_model;
  PhoneCenter &m_center;
  std::vector<Location> m_places;
};

// A one-line label kept up to date from the model.
QLabel *browserPlaceholderLine(BrowserModel &model, std::function<QString()> text,
                               std::initializer_list<void (BrowserModel::*)()> changes) {
  auto *label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(12, 6, 12, 6);
  auto update = [label, text] { label->setText(text()); };
  for (auto change : changes)
    QObject::connect(&model, change, label, update);
  update();
  return label;
}

QString browserPlaceholderStateTitle(const PhoneState &state) {
  const QString &name = state.name();
  const QString capitalised = name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
  switch (state.kind()) {
  case PhoneState::Kind::closed: return name + QStringLiteral(" is disconnected");
  case PhoneState::Kind::chargingOnly: return capitalised + QStringLiteral(" is charging, not sharing files");
  case PhoneState::Kind::locked: return QStringLiteral("Unlock ") + name;
  case PhoneState::Kind::busy: return QStringLiteral("Another app is using ") + name;
  case PhoneState::Kind::failed: return capitalised + QStringLiteral(" didn't answer");
  case PhoneState::Kind::cableTrouble: return QStringLiteral("The connection keeps dropping");
  case PhoneState::Kind::noPhone: return QStringLiteral("No phone connected");
  case PhoneState::Kind::starting:
  case PhoneState::Kind::ready: return {};
  }
  return {};
}

} // namespace

QWidget *BrowserContent::makeSidebar() { return new BrowserPlaceholderSidebar(m_model, m_center); }

QWidget *BrowserContent::makeHeader() {
  BrowserModel &model = m_model;
  return browserPlaceholderLine(
      model, [&model] { return model.locationTitle() + QStringLiteral(" · ") + model.countLine(); },
      {&BrowserModel::locationChanged, &BrowserModel::entriesChanged, &BrowserModel::queryTextChanged,
       &BrowserModel::newKeysChanged, &BrowserModel::photoFilterChanged});
}

QWidget *BrowserContent::makeStatusBar() {
  BrowserModel &model = m_model;
  QLabel *label = browserPlaceholderLine(
      model, [&model] { return model.statusLeft(); },
      {&BrowserModel::entriesChanged, &BrowserModel::selectionChanged, &BrowserModel::showReadingChanged,
       &BrowserModel::statusChanged, &BrowserModel::renameProblemChanged, &BrowserModel::searchingWholeChanged,
       &BrowserModel::wholeResultsChanged, &BrowserModel::queryTextChanged});
  label->setObjectName(QStringLiteral("statusBar"));
  return label;
}

QWidget *BrowserContent::makeReadErrorBar() {
  auto *bar = new QWidget;
  bar->setObjectName(QStringLiteral("readErrorBar"));
  auto *row = new QHBoxLayout(bar);
  auto *text = new QLabel;
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  auto *retry = new QPushButton(QStringLiteral("Retry"));
  auto *close = new QPushButton(QStringLiteral("Close"));
  row->addWidget(text, 1);
  row->addWidget(retry);
  row->addWidget(close);
  BrowserModel &model = m_model;
  connect(retry, &QPushButton::clicked, bar, [&model] { model.reload(); });
  // The model keeps its read error to itself: Close only hides the bar
  // until the next error.
  connect(close, &QPushButton::clicked, bar, [bar] { bar->hide(); });
  auto update = [bar, text, &model] {
    text->setText(model.readError().value_or(QString()));
    bar->setVisible(model.readError().has_value());
  };
  connect(&model, &BrowserModel::readErrorChanged, bar, update);
  update();
  return bar;
}

// The backup reminder comes with the backup views.
QWidget *BrowserContent::makeReminderBar() { return nullptr; }

QWidget *BrowserContent::makeSkeleton() {
  auto *skeleton = new QLabel(QStringLiteral("Loading…"));
  skeleton->setObjectName(QStringLiteral("skeleton"));
  skeleton->setAlignment(Qt::AlignCenter);
  return skeleton;
}

QWidget *BrowserContent::makePhoneStateView() {
  auto *screen = new QLabel(browserPlaceholderStateTitle(m_center.state()));
  screen->setObjectName(QStringLiteral("phoneState"));
  screen->setTextFormat(Qt::PlainText);
  screen->setAlignment(Qt::AlignCenter);
  screen->setWordWrap(true);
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
