#include "views/settings/SettingsWindow.h"

#include "views/design/AccessibleElement.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/ScreenFit.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/settings/CopyingSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/KeyboardSettings.h"
#include "views/settings/PhonesSettings.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace vantorell {

namespace {

std::function<QWidget *()> &settingsUpdatesPane() {
  static std::function<QWidget *()> make;
  return make;
}

// One tab's page: its pane, and the least height the window gives it while
// it is selected; more where the pane's texts need more at the page's width
// (a bigger desktop font). The tab view sizes itself for the largest page it
// holds, so a page that is not selected asks for no room at all.
class SettingsWindowPage : public QWidget {
public:
  SettingsWindowPage(QWidget *pane, int height) : m_height(height) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
  }
  void setSelected(bool selected) {
    if (m_selected == selected)
      return;
    m_selected = selected;
    setSizePolicy(QSizePolicy::Preferred, selected ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    updateGeometry();
  }
  QSize sizeHint() const override {
    if (!m_selected)
      return {0, 0};
    const QSize natural = QWidget::sizeHint();
    const int at = m_fitWidth > 0 ? m_fitWidth : width();
    const int needed = hasHeightForWidth() && at > 0 ? heightForWidth(at) : natural.height();
    return {natural.width(), std::max(m_height, needed)};
  }
  // The width the page will have: its height is asked for at it.
  void setFitWidth(int width) {
    m_fitWidth = width;
    updateGeometry();
  }
  QSize minimumSizeHint() const override { return m_selected ? sizeHint() : QSize(0, 0); }

private:
  int m_height;
  int m_fitWidth = 0;
  bool m_selected = true;
};

} // namespace

void SettingsWindow::setUpdatesPane(std::function<QWidget *()> make) { settingsUpdatesPane() = std::move(make); }

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_tabs(new QTabWidget(this)), m_general(new GeneralSettings),
      m_copying(new CopyingSettings), m_phones(new PhonesSettings), m_keyboard(new KeyboardSettings),
      m_updates(nullptr) {
  // A window a screen reader names by its title.
  AccessibleElement::setRole(this, QAccessible::Window, true);
  setWindowTitle(QStringLiteral("Settings"));
  if (const auto &make = settingsUpdatesPane())
    m_updates = make();
  if (!m_updates) {
    QLabel *placeholder = plainLabel(QStringLiteral("Updates are not available in this copy."));
    placeholder->setAlignment(Qt::AlignCenter);
    makeSecondary(placeholder);
    m_updates = placeholder;
  }
  // The Updates pane is framed to its height, and grows when what it says
  // needs more (a failed check adds its reason and two buttons, a bigger
  // font wraps its lines): then the window grows with it rather than drawing
  // rows over each other.
  m_updates->setMinimumHeight(kUpdatesHeight);
  m_updates->installEventFilter(this);
  // Fitted again when it shows, on the screen it shows on.
  installEventFilter(this);
  // Escape closes the window, as this desktop's settings windows do (an open
  // list or menu takes its own Escape first).
  auto *close = new QAction(this);
  close->setObjectName(QStringLiteral("closeSettings"));
  close->setShortcut(QKeySequence(Qt::Key_Escape));
  close->setShortcutContext(Qt::WindowShortcut);
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);
  // Ctrl+Page Down and Ctrl+Page Up show the next and the previous pane,
  // wherever the focus is in the window, as in this desktop's tabbed
  // windows; the focus goes to the pane's tab, which reads its name.
  for (const auto &[key, step, name] :
       {std::tuple{Qt::Key_PageDown, 1, "nextSettingsPane"}, std::tuple{Qt::Key_PageUp, -1, "previousSettingsPane"}}) {
    auto *turn = new QAction(this);
    turn->setObjectName(QString::fromLatin1(name));
    turn->setShortcut(QKeySequence(Qt::CTRL | key));
    turn->setShortcutContext(Qt::WindowShortcut);
    connect(turn, &QAction::triggered, this, [this, step = step] { turnPane(step); });
    addAction(turn);
  }

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);

  const struct {
    QWidget *pane;
    int height;
    const char *title;
    const char *symbol;
  } settingsTabs[] = {
      {m_general, GeneralSettings::kHeight, "General", "gearshape"},
      {m_copying, CopyingSettings::kHeight, "Copying", "arrow.down.to.line"},
      {m_phones, PhonesSettings::kHeight, "Phones", "iphone"},
      {m_keyboard, 0, "Keyboard", "keyboard"},
      {m_updates, kUpdatesHeight, "Updates", "arrow.down.circle"},
  };
  QStringList symbols;
  for (const auto &tab : settingsTabs) {
    m_tabs->addTab(new SettingsWindowPage(tab.pane, tab.height), QString::fromUtf8(tab.title));
    symbols << QString::fromLatin1(tab.symbol);
  }
  // The symbols are drawn in the text colour, again when it changes. A
  // symbol the icon table lacks would show as a plain circle: no icon then.
  followPalette(m_tabs, [tabs = m_tabs, symbols] {
    const QColor glyph = tabs->palette().color(QPalette::WindowText);
    for (int k = 0; k < symbols.size(); ++k)
      tabs->setTabIcon(k, Symbols::known(symbols[k]) ? Symbols::icon(symbols[k], glyph) : QIcon());
  });
  Theme::applyControlSize(m_tabs, Theme::contentControls);

  // Screen readers name the panes' holder too: it takes the focus.
  m_tabs->setAccessibleName(QStringLiteral("Settings"));
  // The list of panes is read by the pane shown, and told when that changes.
  // The pages' holder is read by the pane it shows too, never nameless.
  auto *pages = m_tabs->findChild<QStackedWidget *>();
  const auto nameTabs = [tabs = m_tabs, pages] {
    const QString shown = tabs->tabText(tabs->currentIndex()).remove(QLatin1Char('&'));
    tabs->tabBar()->setAccessibleName(shown);
    if (pages)
      pages->setAccessibleName(shown);
  };
  nameTabs();
  connect(m_tabs, &QTabWidget::currentChanged, this, nameTabs);
  connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsWindow::fitToCurrentPane);
  fitToCurrentPane();
  // Ctrl+W is the menus' Close Window, as in every window; a shortcut of the
  // window's own beside it would make the key ambiguous, so it did nothing.
}

void SettingsWindow::turnPane(int step) {
  const int count = m_tabs->count();
  if (count < 2)
    return;
  m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
  m_tabs->tabBar()->setFocus(Qt::TabFocusReason);
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event) {
  // The pane's content changed its size: fit the window again once the
  // pane's layout has settled.
  if (((watched == m_updates && event->type() == QEvent::LayoutRequest) ||
       (watched == this && event->type() == QEvent::Show)) &&
      !m_refitQueued) {
    m_refitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_refitQueued = false;
          fitToCurrentPane();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

// What the tab view puts around a page, on each side together.
int SettingsWindow::tabsFrame() const { return 2 * m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth); }

int SettingsWindow::fittingWidth() const {
  const int frame = tabsFrame();
  // Every tab shows, never the tab bar's arrows; every shortcut stands on
  // one line; no pane is squeezed below its least width.
  int width = std::max({kWidth, m_tabs->tabBar()->sizeHint().width() + frame, m_keyboard->naturalWidth() + frame});
  for (const QWidget *pane : std::initializer_list<const QWidget *>{m_general, m_copying, m_phones, m_updates})
    width = std::max(width, pane->minimumSizeHint().width() + frame);
  return width;
}

void SettingsWindow::fitToCurrentPane() {
  for (int i = 0; i < m_tabs->count(); ++i)
    static_cast<SettingsWindowPage *>(m_tabs->widget(i))->setSelected(i == m_tabs->currentIndex());
  // As wide as the texts need at the desktop's font, as tall as the
  // selected pane needs at that width (its menu bar included), within the
  // screen's available area.
  const QSize room = screenRoom(*this);
  const int width = std::min(fittingWidth(), room.width());
  setFixedWidth(width);
  // The page asks for its height at the width it gets.
  if (auto *page = static_cast<SettingsWindowPage *>(m_tabs->currentWidget()))
    page->setFitWidth(width - tabsFrame());
  // The tab view's hint asked now (the window's layout keeps the one it
  // had when every page was still selected), and the menu bar at this width.
  int height = m_tabs->sizeHint().height();
  if (const QWidget *bar = layout()->menuBar())
    height += bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
  setFixedHeight(std::min(height, room.height()));
  // A window that grew past the screen's edge comes back inside it.
  fitToScreen(*this);
}

} // namespace vantorell
