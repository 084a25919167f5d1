#include "views/settings/SettingsWindow.h"

#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/settings/CopyingSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/KeyboardSettings.h"
#include "views/settings/PhonesSettings.h"

#include <QEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

std::function<QWidget *()> &settingsUpdatesPane() {
  static std::function<QWidget *()> make;
  return make;
}

// One tab's page: its pane, and the height the window takes while it is
// selected (the pane's own when none is given). The tab view sizes itself
// for the largest page it holds, so a page that is not selected asks for no
// room at all.
class SettingsWindowPage : public QWidget {
public:
  SettingsWindowPage(QWidget *pane, int height) : height_(height) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
  }
  void setSelected(bool selected) {
    if (selected_ == selected)
      return;
    selected_ = selected;
    setSizePolicy(QSizePolicy::Preferred, selected ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    updateGeometry();
  }
  QSize sizeHint() const override {
    if (!selected_)
      return {0, 0};
    const QSize natural = QWidget::sizeHint();
    return height_ > 0 ? QSize(natural.width(), height_) : natural;
  }
  QSize minimumSizeHint() const override { return selected_ ? sizeHint() : QSize(0, 0); }

private:
  int height_;
  bool selected_ = true;
};

} // namespace

void SettingsWindow::setUpdatesPane(std::function<QWidget *()> make) { settingsUpdatesPane() = std::move(make); }

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), tabs_(new QTabWidget(this)), general_(new GeneralSettings),
      copying_(new CopyingSettings), phones_(new PhonesSettings), keyboard_(new KeyboardSettings),
      updates_(nullptr) {
  setWindowTitle(QStringLiteral("Settings"));
  if (const auto &make = settingsUpdatesPane())
    updates_ = make();
  if (!updates_) {
    QLabel *placeholder = plainLabel(QStringLiteral("Updates are not available in this copy."));
    placeholder->setAlignment(Qt::AlignCenter);
    makeSecondary(placeholder);
    updates_ = placeholder;
  }
  // The Updates pane is framed to its height, and grows when what it says
  // needs more (a failed check adds its reason and two buttons): then the
  // window grows with it rather than drawing rows over each other.
  updates_->setFixedHeight(kUpdatesHeight);
  updates_->installEventFilter(this);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);

  const struct {
    QWidget *pane;
    int height;
    const char *title;
    const char *symbol;
  } settingsTabs[] = {
      {general_, GeneralSettings::kHeight, "General", "gearshape"},
      {copying_, CopyingSettings::kHeight, "Copying", "arrow.down.to.line"},
      {phones_, PhonesSettings::kHeight, "Phones", "iphone"},
      {keyboard_, 0, "Keyboard", "keyboard"},
      {updates_, 0, "Updates", "arrow.down.circle"},
  };
  QStringList symbols;
  for (const auto &tab : settingsTabs) {
    tabs_->addTab(new SettingsWindowPage(tab.pane, tab.height), QString::fromUtf8(tab.title));
    symbols << QString::fromLatin1(tab.symbol);
  }
  // The symbols are drawn in the text colour, again when it changes. A
  // symbol the icon table lacks would show as a plain circle: no icon then.
  followPalette(tabs_, [tabs = tabs_, symbols] {
    const QColor glyph = tabs->palette().color(QPalette::WindowText);
    for (int k = 0; k < symbols.size(); ++k)
      tabs->setTabIcon(k, Symbols::known(symbols[k]) ? Symbols::icon(symbols[k], glyph) : QIcon());
  });
  Theme::applyControlSize(tabs_, Theme::contentControls);

  // Screen readers name the panes' holder too: it takes the focus.
  tabs_->setAccessibleName(QStringLiteral("Settings"));
  connect(tabs_, &QTabWidget::currentChanged, this, &SettingsWindow::fitToCurrentPane);
  fitToCurrentPane();
  // Ctrl+W is the menus' Close Window, as in every window; a shortcut of the
  // window's own beside it would make the key ambiguous, so it did nothing.
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event) {
  // The pane's content changed its size: fit the window again once the
  // pane's layout has settled.
  if (watched == updates_ && event->type() == QEvent::LayoutRequest && !refitQueued_) {
    refitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refitQueued_ = false;
          fitToCurrentPane();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsWindow::fitToCurrentPane() {
  // A pane's size hint is its content's, whatever height it is held to now.
  const QSize content = updates_->sizeHint();
  updates_->setFixedHeight(std::max(kUpdatesHeight, content.isValid() ? content.height() : 0));
  for (int i = 0; i < tabs_->count(); ++i)
    static_cast<SettingsWindowPage *>(tabs_->widget(i))->setSelected(i == tabs_->currentIndex());
  setFixedSize(kWidth, tabs_->sizeHint().height());
}

} // namespace vantorell
