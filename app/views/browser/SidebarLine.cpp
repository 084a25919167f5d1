/*
 * Lays out a glyph, a title, a trailing text and a trailing widget in one row, and turns mouse,
 * keyboard and screen reader presses into the one signal clicked(). Each of these paths checks
 * m_takesClicks first. Setting the title, the selection, the trailing text or the trailing widget,
 * and resizing, all run fitTrailing(), which alone decides whether a given text is shown.
 * paintEvent() adds only the chip and the focus ring behind the children.
 */
#include "views/browser/SidebarLine.h"

#include "views/design/AccessibleElement.h"
#include "views/design/ElidedLabel.h"
#include "views/design/FocusRing.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace vantorell {

namespace {
// The row's side margins are this wide, so the chip can reach past the content without being cut
// at the line's edge.
constexpr int kSidebarChipReach = 6;

// Lines read as buttons from the first one made: a screen reader may ask for
// a line while its children are still being made.
void readSidebarLinesAsElements() { AccessibleElement::registerClass("vantorell::SidebarLine", QAccessible::Button); }
Q_CONSTRUCTOR_FUNCTION(readSidebarLinesAsElements)
} // namespace

SidebarLine::SidebarLine(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_glyph(new SymbolView(symbol, 14, std::nullopt, this)),
      m_title(new ElidedLabel(title, 1, this)), m_trailing(plainLabel(QString(), TextStyle::callout, this)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kSidebarChipReach, 3, kSidebarChipReach, 3);
  row->setSpacing(6);
  m_glyph->setFixedSize(18, 18);
  row->addWidget(m_glyph, 0, Qt::AlignVCenter);
  m_title->setFont(Theme::font(TextStyle::body));
  row->addWidget(m_title, 1, Qt::AlignVCenter);
  row->addSpacing(4);
  makeSecondary(m_trailing);
  m_trailing->hide();
  row->addWidget(m_trailing, 0, Qt::AlignVCenter);
  setSymbolTint(std::nullopt);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  // The role comes first: setting the name already makes the element a
  // screen reader reads.
  AccessibleElement::setRole(this, QAccessible::Button);
  setAccessibleName(title);
  // The flag is read at each press, so a later setTakesClicks() counts here as well.
  AccessibleElement::setPress(this, [this] {
    if (m_takesClicks)
      Q_EMIT clicked();
  });
}

void SidebarLine::setAccessibleRole(QAccessible::Role role) { AccessibleElement::setRole(this, role); }

void SidebarLine::setTitle(const QString &title) {
  m_title->setText(title);
  setAccessibleName(title);
  fitTrailing();
}

QString SidebarLine::title() const { return m_title->text(); }

void SidebarLine::setSymbol(const QString &symbol) { m_glyph->setSymbol(symbol); }

void SidebarLine::setSymbolTint(std::optional<DynamicColor> tint) {
  m_glyph->setTint(tint ? *tint : Theme::secondaryLabelColor());
}

void SidebarLine::setSelected(bool selected) {
  if (m_selected == selected)
    return;
  m_selected = selected;
  AccessibleElement::setSelected(this, selected);
  // A semibold title is wider, so selecting a line can push its trailing text out, and deselecting
  // it can bring the text back.
  m_title->setFont(Theme::font(TextStyle::body, selected ? QFont::DemiBold : QFont::Normal));
  fitTrailing();
  update();
}

void SidebarLine::setTrailingText(const QString &text) {
  m_trailingText = text;
  m_trailing->setText(text);
  fitTrailing();
}

// Asks whether the text would show if the line itself did, so the answer also holds while the
// sidebar is hidden.
bool SidebarLine::showsTrailingText() const { return m_trailing->isVisibleTo(this); }

void SidebarLine::fitTrailing() {
  if (m_trailingText.isEmpty()) {
    m_trailing->hide();
    return;
  }
  // What the row holds besides the trailing text: the glyph, the whole
  // title, the gap of 4 and the trailing widget, with the spacing between.
  const auto *row = static_cast<const QHBoxLayout *>(layout());
  const QMargins margins = row->contentsMargins();
  const int spacing = row->spacing();
  // With no leading padding and a title 100 wide this is 6 + 6 + 18 + 6 + 100 + 6 + 4 + 6 = 152,
  // so a trailing text 40 wide shows from a line width of 192 on.
  int used = margins.left() + margins.right() + m_glyph->width() + spacing + m_title->sizeHint().width() + spacing + 4 +
             spacing;
  // A hidden widget takes no room in the layout, so it is not counted.
  if (m_trailingWidget && !m_trailingWidget->isHidden())
    used += spacing + m_trailingWidget->sizeHint().width();
  m_trailing->setVisible(used + m_trailing->sizeHint().width() <= width());
}

void SidebarLine::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  fitTrailing();
}

void SidebarLine::setTrailingWidget(QWidget *widget) {
  // Deleting the old widget also takes it out of the layout. The caller must not use it
  // afterwards, and the new widget must be a different one. Null just leaves the place empty.
  delete m_trailingWidget;
  m_trailingWidget = widget;
  if (widget) {
    widget->setParent(this);
    static_cast<QHBoxLayout *>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
  }
  fitTrailing();
}

void SidebarLine::setTakesClicks(bool takes) {
  if (m_takesClicks == takes)
    return;
  m_takesClicks = takes;
  // SidebarView skips lines with NoFocus when it moves the focus, so this also takes the line out
  // of the arrow keys' path.
  setFocusPolicy(takes ? Qt::StrongFocus : Qt::NoFocus);
  if (takes) {
    // QWidget deletes the effect it had, so the dimming needs no pointer of its own.
    setGraphicsEffect(nullptr);
  } else {
    auto *dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
  }
}

// The padding replaces an earlier one rather than adding to it. With 14 the left margin is 20, and
// paintEvent() takes the reach of 6 off again, so the chip starts at 14.
void SidebarLine::setLeadingPadding(int padding) {
  QMargins margins = layout()->contentsMargins();
  margins.setLeft(kSidebarChipReach + padding);
  layout()->setContentsMargins(margins);
}

void SidebarLine::paintEvent(QPaintEvent *) {
  if (!m_selected && !hasFocus())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int left = layout()->contentsMargins().left() - kSidebarChipReach;
  const QRectF chip(rect().adjusted(left, 0, 0, 0));
  if (m_selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::chipFill().resolve(this));
    painter.drawRoundedRect(chip, 6, 6);
  }
  if (hasFocus()) {
    QPainterPath ring;
    // The stroke is centred on its path, so half its width and a little more keeps it inside the
    // chip: a ring 3 wide would be inset by 2.
    const qreal inset = FocusRing::width / 2 + 0.5;
    ring.addRoundedRect(chip.adjusted(inset, inset, -inset, -inset), 6, 6);
    FocusRing::paint(painter, ring, this);
  }
}

void SidebarLine::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // A key held down counts once; its repeats are ignored.
    if (m_takesClicks && !event->isAutoRepeat()) {
      Q_EMIT clicked();
      return;
    }
    break;
  default: break;
  }
  // Key events arrive accepted, so they must be ignored explicitly to reach the parents, where
  // SidebarView handles the arrows.
  event->ignore();
}

void SidebarLine::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void SidebarLine::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}

void SidebarLine::mousePressEvent(QMouseEvent *event) {
  if (!m_takesClicks || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // The press stays accepted, so Qt sends the release here too, wherever the pointer is by then.
  m_pressed = true;
}

void SidebarLine::mouseReleaseEvent(QMouseEvent *event) {
  // Any button's release ends the press, so a right release between a left press and its release
  // cancels the click.
  const bool wasPressed = std::exchange(m_pressed, false);
  if (!m_takesClicks || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Letting go outside the line cancels the click.
  if (wasPressed && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
}

// Hovering is reported for lines that take no clicks as well.
void SidebarLine::enterEvent(QEnterEvent *) { Q_EMIT hoverChanged(true); }

void SidebarLine::leaveEvent(QEvent *) { Q_EMIT hoverChanged(false); }

} // namespace vantorell
