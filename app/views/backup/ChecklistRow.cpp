/*
 * Builds one checklist row as a button whose child widgets only show things. What shows comes from
 * the stored Fields: setFields replaces them and refresh pushes them into the children, the
 * button's checked state and the accessible description. A click changes none of this itself; it
 * runs the action in the fields, and the tick moves once the owner passes new fields. Focus works
 * the same way: the row reports it by signal and draws the ring when setFocused is called.
 */
#include "views/backup/ChecklistRow.h"

#include "views/backup/CheckGlyph.h"
#include "views/backup/ChecklistRowStyle.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BusySpinner.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace vantorell {

namespace {

// Lets the mouse and the keyboard focus go past a child to the row, so that a press anywhere on it
// counts as a press of the button.
void checklistRowPassClicks(QWidget *widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ChecklistRow::ChecklistRow(Fields fields, QWidget *parent)
    : QAbstractButton(parent), m_glyph(new CheckGlyph(CheckState::off, this)), m_title(new ElidedLabel({}, 1, this)),
      m_detail(new QLabel(this)), m_size(new QLabel(this)), m_spinner(new BusySpinner(ControlSize::mini, this)) {
  // A screen reader reads a check box, ticked, unticked or partly ticked,
  // that a press toggles.
  AccessibleElement::setRole(this, QAccessible::CheckBox);
  // Going through click() gives assistive technology the same path as the mouse: the clicked
  // signal, then the action, and nothing while the row is disabled.
  AccessibleElement::setPress(this, [this] { click(); });
  setFocusPolicy(Qt::StrongFocus);
  setCheckable(true);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(minimumRowHeight);

  m_title->setElideMode(Qt::ElideMiddle);
  m_title->setFont(Theme::font(TextStyle::body));
  // With its width hint ignored, a long title cannot widen the row; it gets the width the other
  // columns leave and is cut to fit.
  m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QLabel *label : {m_detail, m_size}) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(TextStyle::callout));
    label->setForegroundRole(QPalette::PlaceholderText);
    keepColors(label, [this] { return OwnColors{{QPalette::WindowText, Theme::secondaryLabel(this)}}; });
    label->setForegroundRole(QPalette::WindowText);
  }
  m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // The size and the spinner share this column, and the stretch before them keeps whichever shows
  // at the right edge. The minimum width keeps the column from shrinking under short sizes, so the
  // details beside it line up from row to row.
  auto *column = new QWidget(this);
  column->setMinimumWidth(sizeColumnWidth);
  auto *stack = new QHBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addStretch(1);
  stack->addWidget(m_size, 0, Qt::AlignVCenter);
  stack->addWidget(m_spinner, 0, Qt::AlignVCenter);

  auto *row = new QHBoxLayout(this);
  row->setSpacing(8);
  row->addWidget(m_glyph, 0, Qt::AlignVCenter);
  row->addWidget(m_title, 1, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(m_detail, 0, Qt::AlignVCenter);
  row->addWidget(column, 0, Qt::AlignVCenter);
  for (QWidget *child :
       {static_cast<QWidget *>(m_glyph), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_detail),
        static_cast<QWidget *>(m_size), static_cast<QWidget *>(m_spinner), column})
    checklistRowPassClicks(child);

  // The action is looked up at the click, so this one connection serves every later setFields. A
  // row without an action ignores the click.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_fields.action)
      m_fields.action();
  });
  // This comes last because refresh() writes to the children and to the row's layout, which must
  // exist by then.
  setFields(std::move(fields));
}

void ChecklistRow::setFields(Fields fields) {
  m_fields = std::move(fields);
  refresh();
}

void ChecklistRow::setFocused(bool focused) {
  if (m_focused == focused)
    return;
  m_focused = focused;
  update();
}

// The size is added for a ticked row only; the other two states leave it out even when it is
// known.
QString ChecklistRow::accessibleValue(CheckState state, const std::optional<QString> &size) {
  switch (state) {
  case CheckState::on: return size ? QStringLiteral("ticked, ") + *size : QStringLiteral("ticked");
  case CheckState::mixed: return QStringLiteral("some folders unticked");
  case CheckState::off: return QStringLiteral("not ticked");
  }
  // Reached only by a value outside the enum.
  return QString();
}

QString ChecklistRow::accessibleValue() const { return accessibleValue(m_fields.state, m_fields.size); }

QString ChecklistRow::titleText() const { return m_title->text(); }

// Only an indented row dims when unticked; one at indent 0 keeps its full ink in every state.
bool ChecklistRow::titleDimmed() const { return m_fields.state == CheckState::off && m_fields.indent > 0; }

// isHidden() tells whether the label itself was hidden, so the answer also holds before the row's
// window is shown, when isVisible() would be false for everything.
QString ChecklistRow::detailText() const { return m_detail->isHidden() ? QString() : m_detail->text(); }

QString ChecklistRow::sizeText() const { return m_size->isHidden() ? QString() : m_size->text(); }

bool ChecklistRow::showsSpinner() const { return !m_spinner->isHidden(); }

void ChecklistRow::refresh() {
  // The indent moves the glyph and the title but not the right edge: an indent of 20 gives margins
  // of 24 and 4.
  if (auto *row = qobject_cast<QHBoxLayout *>(layout()))
    row->setContentsMargins(m_fields.indent + 4, 0, 4, 0);
  m_glyph->setState(m_fields.state);
  m_title->setText(m_fields.title);
  // The colour is resolved here and then stays fixed, so the dimmed title needs another refresh()
  // when the palette changes.
  m_title->setInk(titleDimmed() ? std::optional<DynamicColor>(DynamicColor(QColor(Theme::secondaryLabel(this))))
                                : std::nullopt);
  m_detail->setText(m_fields.detail.value_or(QString()));
  m_detail->setVisible(m_fields.detail.has_value());
  // Counting wins over a size already known: the spinner hides the size label, though its text is
  // still set.
  m_spinner->setVisible(m_fields.counting);
  m_size->setVisible(!m_fields.counting);
  m_size->setText(m_fields.size.value_or(QStringLiteral("…")));
  setText(m_fields.title);
  // The button knows only two states, so a mixed row is unchecked here; the call below passes on
  // all three.
  setChecked(m_fields.state == CheckState::on);
  AccessibleElement::setChecked(this, m_fields.state == CheckState::on      ? Qt::Checked
                                      : m_fields.state == CheckState::mixed ? Qt::PartiallyChecked
                                                                            : Qt::Unchecked);
  renameForScreenReader(this, m_fields.title);
  // The tick is the check box's own state, which a screen reader says in
  // its words ("checked"): the description adds only the size.
  redescribeForScreenReader(this, m_fields.size.value_or(QString()));
  update();
}

// The base class is not called, so the button's own text is never drawn; the title label, a child
// painted after the row, shows it over this background.
void ChecklistRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  ChecklistRowStyle style{m_focused};
  style.paintBackground(painter, rect(), isDown(), this);
  style.paintRing(painter, rect(), this);
}

void ChecklistRow::focusInEvent(QFocusEvent *event) {
  QAbstractButton::focusInEvent(event);
  Q_EMIT focusTaken(m_fields.id);
}

bool ChecklistRow::event(QEvent *event) {
  // A new palette gives the dimmed title its colour again.
  const bool handled = QAbstractButton::event(event);
  if (event->type() == QEvent::PaletteChange)
    refresh();
  return handled;
}

} // namespace vantorell
