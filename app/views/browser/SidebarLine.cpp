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
constexpr int kSidebarChipReach = 6;

// Lines read as buttons from the first one made: a screen reader may ask for
// a line while its children are still being made.
void readSidebarLinesAsElements() { AccessibleElement::registerClass("vantorell::SidebarLine", QAccessible::Button); }
Q_CONSTRUCTOR_FUNCTION(readSidebarLinesAsElements)
} // namespace

SidebarLine::SidebarLine(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent), glyph_(new SymbolView(symbol, 14, std::nullopt, this)), title_(new ElidedLabel(title, 1, this)),
      trailing_(plainLabel(QString(), TextStyle::callout, this)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kSidebarChipReach, 3, kSidebarChipReach, 3);
  row->setSpacing(6);
  glyph_->setFixedSize(18, 18);
  row->addWidget(glyph_, 0, Qt::AlignVCenter);
  title_->setFont(Theme::font(TextStyle::body));
  row->addWidget(title_, 1, Qt::AlignVCenter);
  row->addSpacing(4);
  makeSecondary(trailing_);
  trailing_->hide();
  row->addWidget(trailing_, 0, Qt::AlignVCenter);
  setSymbolTint(std::nullopt);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  // The role comes first: setting the name already makes the element a
  // screen reader reads.
  AccessibleElement::setRole(this, QAccessible::Button);
  setAccessibleName(title);
  AccessibleElement::setPress(this, [this] {
    if (takesClicks_)
      Q_EMIT clicked();
  });
}

void SidebarLine::setAccessibleRole(QAccessible::Role role) { AccessibleElement::setRole(this, role); }

void SidebarLine::setTitle(const QString &title) {
  title_->setText(title);
  setAccessibleName(title);
  fitTrailing();
}

QString SidebarLine::title() const { return title_->text(); }

void SidebarLine::setSymbol(const QString &symbol) { glyph_->setSymbol(symbol); }

void SidebarLine::setSymbolTint(std::optional<DynamicColor> tint) {
  glyph_->setTint(tint ? *tint : Theme::secondaryLabelColor());
}

void SidebarLine::setSelected(bool selected) {
  if (selected_ == selected)
    return;
  selected_ = selected;
  AccessibleElement::setSelected(this, selected);
  title_->setFont(Theme::font(TextStyle::body, selected ? QFont::DemiBold : QFont::Normal));
  fitTrailing();
  update();
}

void SidebarLine::setTrailingText(const QString &text) {
  trailingText_ = text;
  trailing_->setText(text);
  fitTrailing();
}

bool SidebarLine::showsTrailingText() const { return trailing_->isVisibleTo(this); }

void SidebarLine::fitTrailing() {
  if (trailingText_.isEmpty()) {
    trailing_->hide();
    return;
  }
  // What the row holds besides the trailing text: the glyph, the whole
  // title, the gap of 4 and the trailing widget, with the spacing between.
  const auto *row = static_cast<const QHBoxLayout *>(layout());
  const QMargins margins = row->contentsMargins();
  const int spacing = row->spacing();
  int used = margins.left() + margins.right() + glyph_->width() + spacing + title_->sizeHint().width() + spacing +
             4 + spacing;
  if (trailingWidget_ && !trailingWidget_->isHidden())
    used += spacing + trailingWidget_->sizeHint().width();
  trailing_->setVisible(used + trailing_->sizeHint().width() <= width());
}

void SidebarLine::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  fitTrailing();
}

void SidebarLine::setTrailingWidget(QWidget *widget) {
  delete trailingWidget_;
  trailingWidget_ = widget;
  if (widget) {
    widget->setParent(this);
    static_cast<QHBoxLayout *>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
  }
  fitTrailing();
}

void SidebarLine::setTakesClicks(bool takes) {
  if (takesClicks_ == takes)
    return;
  takesClicks_ = takes;
  setFocusPolicy(takes ? Qt::StrongFocus : Qt::NoFocus);
  if (takes) {
    setGraphicsEffect(nullptr);
  } else {
    auto *dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
  }
}

void SidebarLine::setLeadingPadding(int padding) {
  QMargins margins = layout()->contentsMargins();
  margins.setLeft(kSidebarChipReach + padding);
  layout()->setContentsMargins(margins);
}

void SidebarLine::paintEvent(QPaintEvent *) {
  if (!selected_ && !hasFocus())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int left = layout()->contentsMargins().left() - kSidebarChipReach;
  const QRectF chip(rect().adjusted(left, 0, 0, 0));
  if (selected_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::chipFill().resolve(this));
    painter.drawRoundedRect(chip, 6, 6);
  }
  if (hasFocus()) {
    QPainterPath ring;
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
    if (takesClicks_ && !event->isAutoRepeat()) {
      Q_EMIT clicked();
      return;
    }
    break;
  default: break;
  }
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
  if (!takesClicks_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
}

void SidebarLine::mouseReleaseEvent(QMouseEvent *event) {
  const bool wasPressed = std::exchange(pressed_, false);
  if (!takesClicks_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  if (wasPressed && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
}

void SidebarLine::enterEvent(QEnterEvent *) { Q_EMIT hoverChanged(true); }

void SidebarLine::leaveEvent(QEvent *) { Q_EMIT hoverChanged(false); }

} // namespace vantorell
