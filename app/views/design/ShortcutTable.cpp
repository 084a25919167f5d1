/*
 * Lays the rows out as focusable cells in a two-column grid and moves one Tab stop among them. The
 * constructor builds the cells and watches them through eventFilter(), where both a cell gaining
 * the focus and a navigation key lead to setCurrent(). Rows, cells and grid items are kept in the
 * same order, so one index serves all three, and m_leftCount is where the right column begins.
 */
#include "views/design/ShortcutTable.h"

#include "views/design/AccessibleElement.h"
#include "views/design/FocusRing.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vantorell {
namespace {

// One shortcut, read as one item, with the focus ring while the keys are
// on it.
class ShortcutCell final : public QWidget {
public:
  explicit ShortcutCell(QWidget *parent) : QWidget(parent) {
    AccessibleElement::setRole(this, QAccessible::ListItem);
    // Reachable by click alone until setCurrent() makes one cell the Tab stop.
    setFocusPolicy(Qt::ClickFocus);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    if (!hasFocus())
      return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn half a ring's width inside the edge, so that a stroke centred on the path is not
    // clipped by the widget.
    const qreal half = FocusRing::width / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
    FocusRing::paint(painter, shape, this);
  }
  void focusInEvent(QFocusEvent *event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent *event) override {
    QWidget::focusOutEvent(event);
    update();
  }
};

QWidget *cell(const ShortcutTable::Row &row, QWidget *parent) {
  auto *box = new ShortcutCell(parent);
  auto *line = new QHBoxLayout(box);
  // Room for the focus ring.
  line->setContentsMargins(3, 0, 3, 0);
  line->setSpacing(8);
  line->addWidget(plainLabel(row.first, TextStyle::callout, box));
  line->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QLabel *keys = plainLabel(row.second, TextStyle::callout, box);
  makeSecondary(keys);
  line->addWidget(keys);
  box->setAccessibleName(row.first + QStringLiteral(", ") + row.second);
  return box;
}

} // namespace

// Five rows give (5 + 1) / 2 = 3 on the left and 2 on the right; no rows give 0.
ShortcutTable::ShortcutTable(const QList<Row> &rows, QWidget *parent)
    : QWidget(parent), m_rows(rows), m_leftCount(int((rows.size() + 1) / 2)), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 2, 0, 2);
  m_grid->setHorizontalSpacing(32);
  m_grid->setVerticalSpacing(8);
  setFont(Theme::font(TextStyle::callout));
  AccessibleElement::setRole(this, QAccessible::List, true);
  setAccessibleName(QStringLiteral("Keyboard shortcuts"));
  for (int i = 0; i < m_rows.size(); ++i) {
    const bool left = i < m_leftCount;
    QWidget *box = cell(m_rows[i], this);
    box->installEventFilter(this);
    m_cells << box;
    // With three on the left, row 3 lands at the top of the right column: 3 - 3 = 0.
    m_grid->addWidget(box, left ? i : i - m_leftCount, left ? 0 : 1);
  }
  setCurrent(0);
  m_grid->setColumnStretch(0, 1);
  m_grid->setColumnStretch(1, 1);
}

void ShortcutTable::setCurrent(int index) {
  // With no cells the upper bound below would be -1, and std::clamp needs bounds in order.
  if (m_cells.isEmpty())
    return;
  m_current = std::clamp(index, 0, int(m_cells.size()) - 1);
  for (int i = 0; i < m_cells.size(); ++i)
    m_cells[i]->setFocusPolicy(i == m_current ? Qt::StrongFocus : Qt::ClickFocus);
}

bool ShortcutTable::eventFilter(QObject *watched, QEvent *event) {
  // The cast only serves the pointer comparison; an object that is not a cell gives -1.
  const int index = m_cells.indexOf(static_cast<QWidget *>(watched));
  if (index < 0)
    return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn) {
    // A click or Tab moves the stop too, so that Tab comes back to the cell last used.
    setCurrent(index);
    return false;
  }
  if (event->type() != QEvent::KeyPress)
    return false;
  const auto *key = static_cast<QKeyEvent *>(event);
  // Arrows on the number pad carry the keypad modifier and still count; combinations with Ctrl,
  // Shift or Alt are left to others.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  const int last = int(m_cells.size()) - 1;
  int next = -1;
  switch (key->key()) {
  case Qt::Key_Down: next = std::min(index + 1, last); break;
  case Qt::Key_Up: next = std::max(index - 1, 0); break;
  // Of five rows, Right goes from 1 to 4, but from 2 it stays, as 2 + 3 = 5 lies past the last
  // index, 4.
  case Qt::Key_Right: next = index < m_leftCount && index + m_leftCount <= last ? index + m_leftCount : index; break;
  case Qt::Key_Left: next = index >= m_leftCount ? index - m_leftCount : index; break;
  case Qt::Key_Home: next = 0; break;
  case Qt::Key_End: next = last; break;
  default: return false;
  }
  if (next != index) {
    setCurrent(next);
    m_cells[next]->setFocus(Qt::OtherFocusReason);
  }
  // Handled even when there is nowhere to go, so an arrow at the edge does not travel on to a
  // parent widget.
  return true;
}

int ShortcutTable::naturalWidth() const {
  // A cell: the action, the least flexible space and the keys, with the
  // spacing between.
  int columns[2] = {0, 0};
  for (int i = 0; i < m_rows.size(); ++i) {
    // Works because the constructor added the items to the grid in the rows' order.
    const QLayoutItem *item = m_grid->itemAt(i);
    const QWidget *box = item ? item->widget() : nullptr;
    const QList<QLabel *> texts = box ? box->findChildren<QLabel *>() : QList<QLabel *>{};
    // 30 in all: the spacer's least width of 8, two spacings of 8, and side margins of 3 + 3. Each
    // text then adds one more for rounding.
    int width = 8 + 8 + 8 + 6;
    for (const QLabel *text : texts)
      width += QFontMetrics(text->font()).horizontalAdvance(text->text()) + 1;
    int &column = columns[i < m_leftCount ? 0 : 1];
    column = std::max(column, width);
  }
  const QMargins margins = m_grid->contentsMargins();
  return columns[0] + columns[1] + m_grid->horizontalSpacing() + margins.left() + margins.right();
}

QList<ShortcutTable::Row> ShortcutTable::column(int index) const {
  return index == 0 ? m_rows.mid(0, m_leftCount) : m_rows.mid(m_leftCount);
}

} // namespace vantorell
