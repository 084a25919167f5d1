#include "views/sheets/SheetDialog.h"
#include "views/design/PlainText.h"

#include "model/browser/BrowserModel.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PaletteFollower.h"
#include "views/design/ScreenFit.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

SheetDialog::SheetDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : QDialog(parent), m_model(model), m_sheet(std::move(sheet)) {
  setWindowModality(Qt::WindowModal);
  setSizeGripEnabled(false);
}

SheetDialog::~SheetDialog() = default;

void SheetDialog::take(const BrowserSheet &sheet) { m_sheet = sheet; }

void SheetDialog::dismiss() { done(QDialog::Accepted); }

void SheetDialog::reject() {
  if (m_cancelAction && m_cancelAction->isEnabled() && m_cancelAction->isVisible())
    m_cancelAction->click();
}

QString SheetDialog::title() const { return m_title; }

std::optional<QString> SheetDialog::subtitle() const { return m_subtitle; }

DynamicColor SheetDialog::amber() { return Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38)); }

DynamicColor SheetDialog::amberFill() { return DynamicColor(QColor(122, 90, 0)); }

namespace {

// Set on the prominent default button while it is one.
constexpr char kSheetProminentProperty[] = "prominentDefault";

// Draws the focus of a prominent button: the style's own ring is lost in its
// fill. The button paints itself, then a ring in its text's colour just
// inside the fill.
class SheetProminentFocus : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *button = qobject_cast<QPushButton *>(watched);
    if (event->type() != QEvent::Paint || !button || !button->hasFocus() ||
        !button->property(kSheetProminentProperty).toBool())
      return QObject::eventFilter(watched, event);
    static_cast<QObject *>(button)->event(event);
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(button->palette().color(QPalette::ButtonText), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(button->rect()).adjusted(3, 3, -3, -3), 3, 3);
    return true;
  }
};

QObject *sheetProminentFocus() {
  static auto *filter = new SheetProminentFocus(QCoreApplication::instance());
  return filter;
}

OwnColors sheetProminentColors(const QWidget *button) {
  return {{QPalette::Button, SheetDialog::amberFill().resolve(button)}, {QPalette::ButtonText, QColor(Qt::white)}};
}

} // namespace

QString SheetDialog::buttonText(const QString &text) { return plainActionText(text); }

namespace {

// A content that shows whole wherever it fits: the area asks for all of it
// (a plain scroll area asks for a few dozen lines at most) and scrolls only
// once fitOnScreen gives it less. The keys reach its controls, never the
// area itself.
class SheetContentScroll final : public QScrollArea {
public:
  explicit SheetContentScroll(QWidget *content) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
  }
  QSize sizeHint() const override {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return content + QSize(2 * frameWidth(), 2 * frameWidth());
  }

protected:
  // The content keeps the height its lines need at the width shown: a
  // shorter area scrolls it rather than squeezing it.
  void resizeEvent(QResizeEvent *event) override {
    QScrollArea::resizeEvent(event);
    keepContentHeight();
  }
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
      keepContentHeight();
    return QScrollArea::eventFilter(watched, event);
  }

private:
  void keepContentHeight() {
    QWidget *content = widget();
    if (!content || !content->layout())
      return;
    QLayout *layout = content->layout();
    const int width = viewport()->width();
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    if (needed > 0 && content->minimumHeight() != needed)
      content->setMinimumHeight(needed);
  }
};

} // namespace

void SheetDialog::build(const Setup &setup, QWidget *content, QWidget *status) {
  m_symbol = setup.symbol;
  m_tint = amber();
  m_title = setup.title;
  m_subtitle = setup.subtitle;
  m_actions = new QWidget;
  m_actionsRow = new QHBoxLayout(m_actions);
  m_actionsRow->setContentsMargins(0, 0, 0, 0);
  m_actionsRow->setSpacing(8);
  SheetScaffold::Setup scaffoldSetup;
  scaffoldSetup.title = setup.title;
  scaffoldSetup.subtitle = setup.subtitle;
  scaffoldSetup.symbol = setup.symbol;
  scaffoldSetup.tint = m_tint;
  scaffoldSetup.width = setup.width;
  scaffoldSetup.maxContentHeight = setup.maxContentHeight;
  m_status = status;
  if (setup.scrollsWhenShort)
    content = new SheetContentScroll(content);
  m_scaffold = new SheetScaffold(scaffoldSetup, content, status, m_actions, this);
  m_header = m_scaffold->header();
  nameByTitle();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(m_scaffold);
}

QPushButton *SheetDialog::addAction(const QString &text) {
  auto *button = new QPushButton(text, m_actions);
  button->setAutoDefault(false);
  button->setDefault(false);
  Theme::applyControlSize(button, Theme::footerControls);
  m_actionsRow->addWidget(button);
  button->installEventFilter(sheetProminentFocus());
  return button;
}

void SheetDialog::setDefaultAction(QPushButton *button, bool prominent) {
  if (m_defaultAction == button)
    return;
  if (m_defaultAction) {
    m_defaultAction->setDefault(false);
    m_defaultAction->setProperty(kSheetProminentProperty, false);
    setOwnColors(m_defaultAction, {});
  }
  m_defaultAction = button;
  if (!button)
    return;
  button->setDefault(true);
  if (!prominent)
    return;
  // The fill follows the palette for as long as the button is the
  // prominent default.
  const bool followed = button->property(kSheetProminentProperty).isValid();
  button->setProperty(kSheetProminentProperty, true);
  if (followed) {
    setOwnColors(button, sheetProminentColors(button));
    return;
  }
  keepColors(button, [button] {
    return button->property(kSheetProminentProperty).toBool() ? sheetProminentColors(button) : OwnColors{};
  });
}

void SheetDialog::fitStatus() {
  if (!m_status || !layout())
    return;
  layout()->activate();
  const int width = m_status->width();
  if (width <= 0 || !m_status->hasHeightForWidth())
    return;
  const int needed = m_status->heightForWidth(width);
  if (needed > 0 && needed != m_status->minimumHeight()) {
    m_status->setMinimumHeight(needed);
    layout()->activate();
  }
}

void SheetDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  fitStatus();
  fitOnScreen();
  if (!event->spontaneous()) {
    placeOverWindow();
    placeFramedInside();
  }
  // Again once the window manager has framed it: when that is is up to the
  // window manager (a frame seen at once, or a moment later), so the sheet
  // looks again a few times in its first seconds, moving only when its
  // frame reaches past the screen's available area.
  const QPointer<SheetDialog> self(this);
  for (const int after : {0, 50, 150, 400, 1000, 2000})
    QTimer::singleShot(after, this, [self] {
      if (self && self->isVisible())
        self->fitOnScreen();
    });
}

void SheetDialog::placeOverWindow() {
  // Qt centres a dialog over its window before the dialog takes the size of
  // its content, and keeps it inside the screen with that size: a sheet
  // that came bigger (its content arriving meanwhile) lands at the screen's
  // corner. Once its size is known it is centred again.
  const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
  if (!over || !over->isVisible())
    return;
  const bool framed = frameGeometry() != geometry();
  // Not framed yet: the frame the window manager will draw is the window's
  // (the same window manager frames both).
  const QWidget *framer = framed ? static_cast<const QWidget *>(this) : over;
  const QRect outer = framer->frameGeometry();
  const QRect inner = framer->geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  QRect placed = QRect(QPoint(0, 0), size()).marginsAdded(frame);
  placed.moveCenter(over->frameGeometry().center());
  // A window not framed yet is moved by where its content goes; a framed
  // one by its frame's corner.
  move(framed ? placed.topLeft() : placed.topLeft() + QPoint(frame.left(), frame.top()));
}

void SheetDialog::placeFramedInside() {
  // Before the window manager frames the sheet, its frame is taken to be
  // the window's it belongs to (the same window manager frames both): the
  // sheet's title bar then starts on the screen, never above it.
  const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen *screen = over ? over->screen() : this->screen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  QMargins frame(4, 4 + style()->pixelMetric(QStyle::PM_TitleBarHeight), 4, 4);
  if (over && over->isVisible() && over->frameGeometry() != over->geometry()) {
    const QRect outer = over->frameGeometry();
    const QRect inner = over->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  if (frameGeometry() != geometry())
    return; // framed already: fitOnScreen() knows the real frame
  QRect framed = geometry().marginsAdded(frame);
  if (area.isEmpty() || area.contains(framed))
    return;
  framed.moveLeft(std::clamp(framed.left(), area.left(), std::max(area.left(), area.right() - framed.width() + 1)));
  framed.moveTop(std::clamp(framed.top(), area.top(), std::max(area.top(), area.bottom() - framed.height() + 1)));
  // The window itself, inside the frame.
  move(framed.topLeft() + QPoint(frame.left(), frame.top()));
}

bool SheetDialog::focusNextPrevChild(bool next) {
  keepActionsLast();
  return QDialog::focusNextPrevChild(next);
}

void SheetDialog::keepActionsLast() {
  if (!m_actions || !m_actionsRow)
    return;
  QWidget *last = nullptr;
  for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain())
    if (widget != m_actions && !m_actions->isAncestorOf(widget) && isAncestorOf(widget))
      last = widget;
  QWidget *previous = last;
  for (int index = 0; index < m_actionsRow->count(); ++index) {
    QWidget *control = m_actionsRow->itemAt(index)->widget();
    if (!control)
      continue;
    if (previous && previous->nextInFocusChain() != control)
      QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void SheetDialog::fitOnScreen() {
  if (!layout())
    return;
  layout()->activate();
  // Taller than the screen's available area: the scrolling parts give way,
  // each keeping a few lines.
  constexpr int kLeastScroll = 96;
  int excess = height() - screenRoom(*this).height();
  if (excess > 0) {
    for (QScrollArea *scroll : findChildren<QScrollArea *>()) {
      if (!scroll->isVisible() || scroll->height() <= kLeastScroll)
        continue;
      const int given = std::min(excess, scroll->height() - kLeastScroll);
      const int height = scroll->height() - given;
      scroll->setMinimumHeight(std::min(scroll->minimumHeight(), height));
      scroll->setMaximumHeight(height);
      excess -= given;
      if (excess <= 0)
        break;
    }
    layout()->activate();
  }
  // A sheet's place is over its window: a frame reported off the screen
  // while the window manager frames the sheet goes back there, not to the
  // screen's corner.
  QRect home;
  if (const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr; over && over->isVisible()) {
    home = QRect(QPoint(0, 0), frameGeometry().size());
    home.moveCenter(over->frameGeometry().center());
  }
  fitToScreen(*this, home);
}

void SheetDialog::setCancelAction(QPushButton *button) { m_cancelAction = button; }

void SheetDialog::setHeader(const QString &title, const std::optional<QString> &subtitle) {
  if (!m_scaffold || (title == m_title && subtitle == m_subtitle))
    return;
  m_title = title;
  m_subtitle = subtitle;
  auto *fresh = new SheetHeader(title, subtitle, m_symbol, m_tint, m_scaffold);
  if (QLayout *layout = m_scaffold->layout()) {
    QLayoutItem *old = layout->replaceWidget(m_header, fresh);
    delete old;
  }
  m_header->hide();
  m_header->deleteLater();
  m_header = fresh;
  // First among its siblings, as it shows: a screen reader reads the
  // question before the buttons that answer it.
  fresh->lower();
  fresh->titleLabel()->setMaxLines(m_titleLines);
  fresh->show();
  nameByTitle();
}

void SheetDialog::setSpokenTitle(const QString &title) {
  m_spokenTitle = title;
  nameByTitle();
}

void SheetDialog::nameByTitle() {
  const QString name = !m_spokenTitle.isEmpty() ? m_spokenTitle : m_title;
  if (accessibleName() != name)
    setAccessibleName(name);
}

void SheetDialog::setTitleLines(int lines) {
  m_titleLines = lines;
  if (m_header)
    m_header->titleLabel()->setMaxLines(lines);
}

} // namespace vantorell
