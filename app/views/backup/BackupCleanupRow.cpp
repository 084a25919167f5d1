/*
 * Paints one tickable folder line by hand and turns mouse, keyboard and screen-reader input into
 * signals. What the row shows is fixed at construction: a click only emits clicked(), and a new
 * tick state takes a new row. The constructor also sets up the accessible role, state and press
 * action. Painting works inwards from both edges and leaves the title the space between, using the
 * measures the size hints add up, so the two must change together.
 */
#include "views/backup/BackupCleanupRow.h"

#include "model/text/Formatting.h"
#include "views/design/AccessibleElement.h"
#include "views/design/FocusRing.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantorell {

namespace {

constexpr int kCleanupRowGlyph = 20;
constexpr int kCleanupRowSpacing = 8;
constexpr int kCleanupRowInset = 4;

} // namespace

BackupCleanupRow::BackupCleanupRow(QString id, QString title, CheckState state, std::optional<QString> detail,
                                   std::optional<qint64> size, QWidget *parent)
    : QAbstractButton(parent), m_id(std::move(id)), m_title(std::move(title)), m_state(state),
      m_detail(std::move(detail)), m_size(size) {
  // Read as a check box before anything reads it.
  AccessibleElement::setRole(this, QAccessible::CheckBox);
  AccessibleElement::setChecked(this, m_state == CheckState::on      ? Qt::Checked
                                      : m_state == CheckState::mixed ? Qt::PartiallyChecked
                                                                     : Qt::Unchecked);
  // A press from a screen reader goes through click(), so it emits the same clicked() as the mouse
  // or Space.
  AccessibleElement::setPress(this, [this] { click(); });
  AccessibleElement::setExpanded(this, true, false);
  setFocusPolicy(Qt::StrongFocus);
  // The button keeps no checked state of its own that could drift from m_state, which is what gets
  // painted.
  setCheckable(false);
  setAccessibleName(m_title);
  // The tick is the check box's own state, which a screen reader says in
  // its words ("checked"): the description adds only the size.
  setAccessibleDescription(m_size ? byteString(*m_size) : QString());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setToolTip(QString());
}

QString BackupCleanupRow::sizeText() const { return m_size ? byteString(*m_size) : QStringLiteral("…"); }

QString BackupCleanupRow::accessibleValue() const {
  switch (m_state) {
  case CheckState::on: return m_size ? QStringLiteral("ticked, ") + byteString(*m_size) : QStringLiteral("ticked");
  case CheckState::mixed: return QStringLiteral("some folders unticked");
  case CheckState::off: break;
  }
  return QStringLiteral("not ticked");
}

QSize BackupCleanupRow::sizeHint() const {
  const QFontMetrics body(Theme::font(TextStyle::body));
  const QFontMetrics callout(Theme::font(TextStyle::callout));
  // Without a detail this is 2 * 4 + 20 + 8 + 8 + 64 = 108 pixels plus the title; a detail adds
  // its own width and one more gap of 8.
  int width = 2 * kCleanupRowInset + kCleanupRowGlyph + kCleanupRowSpacing + body.horizontalAdvance(m_title) +
              kCleanupRowSpacing + kSizeColumn;
  if (m_detail)
    width += callout.horizontalAdvance(*m_detail) + kCleanupRowSpacing;
  return {width, kMinimumHeight};
}

// Counts the fixed parts and gaps alone, 8 + 20 + 24 + 64 = 116 pixels, since the title can be
// elided.
QSize BackupCleanupRow::minimumSizeHint() const {
  return {2 * kCleanupRowInset + kCleanupRowGlyph + 3 * kCleanupRowSpacing + kSizeColumn, kMinimumHeight};
}

void BackupCleanupRow::focusInEvent(QFocusEvent *event) {
  QAbstractButton::focusInEvent(event);
  // Listeners run before update(), so a slot must not delete the row outright.
  Q_EMIT focused(m_id);
  update();
}

void BackupCleanupRow::setOpen(bool open) { AccessibleElement::setExpanded(this, true, open); }

void BackupCleanupRow::keyPressEvent(QKeyEvent *event) {
  // Arrows on the keypad carry KeypadModifier and count as plain; with Shift, Ctrl or Alt the key
  // goes to the base class.
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (plain && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)) {
    // Towards the text's end lists the files, as a tree opens a branch.
    const bool forward = (event->key() == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight);
    // In a left-to-right layout Right gives true and Left false. Right to left is mirrored: Left
    // is false == false, so true. Returning afterwards keeps QAbstractButton from using the arrow
    // to move the focus.
    Q_EMIT openRequested(m_id, forward);
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void BackupCleanupRow::focusOutEvent(QFocusEvent *event) {
  QAbstractButton::focusOutEvent(event);
  update();
}

void BackupCleanupRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(bounds, 8, 8);
  if (isDown()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::chipHover().resolve(this));
    painter.drawPath(shape);
  }

  // The tick box.
  const QRectF content = QRectF(rect()).adjusted(kCleanupRowInset, 0, -kCleanupRowInset, 0);
  const QRectF box(content.left(), content.center().y() - kCleanupRowGlyph / 2.0, kCleanupRowGlyph, kCleanupRowGlyph);
  const bool dark = Theme::isDark(this);
  if (m_state == CheckState::off) {
    painter.setPen(QPen(Theme::secondaryLabel(this), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), 3, 3);
  } else {
    const QColor boxColor = dark ? QColor(242, 185, 38) : QColor(122, 90, 0);
    const QColor mark = dark ? QColor(0, 0, 0, 217) : QColor(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(boxColor);
    painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 3.5, 3.5);
    QPen pen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An 8 by 8 area for the mark: the tick runs from (0, 4) down to (3.04, 7.5) and up to (8,
    // 0.5), while mixed is a flat line at half height.
    const QRectF inner = box.adjusted(6, 6, -6, -6);
    if (m_state == CheckState::on) {
      QPainterPath tick;
      tick.moveTo(inner.left(), inner.center().y());
      tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom() - 0.5);
      tick.lineTo(inner.right(), inner.top() + 0.5);
      painter.drawPath(tick);
    } else {
      painter.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
    }
  }

  // The size column, then the detail, then the title in what is left.
  const QFont callout = Theme::font(TextStyle::callout);
  const QFont body = Theme::font(TextStyle::body);
  painter.setPen(Theme::secondaryLabel(this));
  painter.setFont(callout);
  QRectF sizeBox(content.right() - kSizeColumn, content.top(), kSizeColumn, content.height());
  painter.drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, sizeText());
  qreal right = sizeBox.left() - kCleanupRowSpacing;
  // In a row 300 wide the size column starts at 232 and right is 224. A detail 50 wide is drawn
  // from 174 to 224 and moves right to 166, so the title gets 32 to 166. The detail is not
  // shortened; the title gives way.
  if (m_detail) {
    const qreal width = QFontMetricsF(callout).horizontalAdvance(*m_detail);
    painter.drawText(QRectF(right - width, content.top(), width, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                     *m_detail);
    right -= width + kCleanupRowSpacing;
  }
  const qreal left = box.right() + kCleanupRowSpacing;
  painter.setFont(body);
  painter.setPen(Theme::label(this));
  const QFontMetricsF metrics(body);
  // In a narrow row right can fall below left, so the width is held at zero.
  const QString shown = metrics.elidedText(m_title, Qt::ElideMiddle, std::max<qreal>(0, right - left));
  painter.drawText(QRectF(left, content.top(), std::max<qreal>(0, right - left), content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown);

  if (hasFocus())
    FocusRing::paint(painter, shape, this);
}

} // namespace vantorell
