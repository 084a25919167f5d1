/*
 * Keeps the sidebar's rows in step with the phone and makes the column a single Tab stop.
 * rebuild() replaces the whole content when the phone becomes ready or stops being so; while it is
 * ready, updateStorages() only matches the storage rows to the phone's list, then sets the Tab
 * order and fits the width. rove() picks the one line that Tab can reach, the arrow keys move
 * between lines, and Tab leaves the sidebar. Rows are held in QPointers because they are deleted
 * on a later turn of the event loop.
 */
#include "views/browser/SidebarView.h"

#include "model/browser/BrowserModel.h"
#include "model/phone/PhoneCenter.h"
#include "views/browser/ShortcutRow.h"
#include "views/browser/SidebarLine.h"
#include "views/browser/StorageRow.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

// The object name is how sectionTitles() finds the headers among the other labels.
QLabel *sidebarHeader(const QString &text, QWidget *parent) {
  QLabel *label = plainLabel(text, TextStyle::caption, parent);
  label->setFont(Theme::font(TextStyle::caption, QFont::DemiBold));
  makeSecondary(label);
  label->setContentsMargins(8, 10, 8, 2);
  label->setObjectName(QStringLiteral("sidebarSection"));
  return label;
}

} // namespace

SidebarView::SidebarView(BrowserModel *model, QWidget *parent) : SidebarView(model, PhoneCenter::shared(), parent) {}

SidebarView::SidebarView(BrowserModel *model, PhoneCenter &center, QWidget *parent)
    : QScrollArea(parent), m_model(model), m_center(center) {
  // focusEntered() may move the focus on to another line, which emits focusChanged again from
  // inside this call. That second round has both widgets inside the sidebar, so it only runs
  // rove().
  m_focusFollow = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *before, QWidget *now) {
    focusEntered(before, now);
    if ((before && isAncestorOf(before)) || (now && isAncestorOf(now)))
      rove();
  });
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumWidth(minimumWidth);
  setMaximumWidth(maximumWidth);
  // The lines take the focus; the list itself is no stop of its own.
  setFocusPolicy(Qt::NoFocus);
  // Only a change between ready and not ready rebuilds. Other changes of state leave the rows, and
  // what they hold, in place.
  connect(&m_center, &PhoneCenter::stateChanged, this, [this] {
    if (phoneReady() != m_builtReady)
      rebuild();
  });
  connect(&m_center, &PhoneCenter::phoneChanged, this, &SidebarView::updateStorages);
  // The lines mark the new place first.
  if (m_model)
    connect(m_model, &BrowserModel::locationChanged, this, &SidebarView::rove, Qt::QueuedConnection);
  rebuild();
}

// Left alone, the connection would last until QObject's destructor. The focus can still change
// while the base classes take the lines down, and the lambda would then run on members already
// destroyed.
SidebarView::~SidebarView() { disconnect(m_focusFollow); }

QSize SidebarView::sizeHint() const {
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  return QSize(std::clamp(neededWidth(), int(idealWidth), std::max(int(idealWidth), QWidget::maximumWidth())),
               QScrollArea::sizeHint().height());
}

int SidebarView::neededWidth() const {
  if (!m_content)
    return 0;
  // The content's own width with every title whole, and the room of a
  // vertical scroll bar should the lines outgrow the height.
  return m_content->sizeHint().width() + frameWidth() * 2 + verticalScrollBar()->sizeHint().width();
}

// Raises the maximum width to what the titles need, and widens the column when it is narrower than
// that. It does not narrow a column that has room to spare.
void SidebarView::fitToTexts() {
  const int needed = neededWidth();
  setMaximumWidth(std::max(int(maximumWidth), needed));
  updateGeometry();
  // A line that grew (a badge's count, a longer name) widens the column it
  // stands in rather than cutting its title.
  auto *split = qobject_cast<QSplitter *>(parentWidget());
  const int at = split ? split->indexOf(this) : -1;
  // There is nothing to do outside a splitter, without a pane after this one to take room from,
  // when the column is wide enough, or while it is not visible.
  if (at < 0 || at + 1 >= split->count() || width() >= needed || !isVisible())
    return;
  QList<int> sizes = split->sizes();
  // The next pane gives only what it has above its minimum. If 260 is needed and the column has
  // 220, while the next pane has 500 and a minimum of 480, the column grows by 20, not 40, and the
  // sum stays the same.
  const int grow = std::min(needed - sizes[at], sizes[at + 1] - split->widget(at + 1)->minimumSizeHint().width());
  if (grow <= 0)
    return;
  sizes[at] += grow;
  sizes[at + 1] -= grow;
  split->setSizes(sizes);
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event) {
  // How the focus last came to a stop of the sidebar (focusEntered reads it).
  if (event->type() == QEvent::FocusIn && watched != m_content)
    m_focusReason = static_cast<QFocusEvent *>(event)->reason();
  // The lines' texts changed what they need: fit again once they are laid
  // out.
  if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_refitQueued) {
    // Many layout requests in a row lead to one refit. The flag is cleared before fitToTexts()
    // runs, so a change caused by the refit itself can queue another.
    m_refitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_refitQueued = false;
          fitToTexts();
        },
        Qt::QueuedConnection);
  }
  return QScrollArea::eventFilter(watched, event);
}

void SidebarView::changeEvent(QEvent *event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    fitToTexts();
}

bool SidebarView::phoneReady() const { return m_center.state().is(PhoneState::Kind::ready); }

void SidebarView::rebuild() {
  m_builtReady = phoneReady();
  // The old rows go on a later turn: the click that changed the phone's
  // state may still be running in one of them.
  if (QWidget *old = takeWidget())
    old->deleteLater();
  // The old rows live on until a later turn, and a QPointer turns null only at the deletion, so
  // the lists are emptied now to keep old rows out of the Tab order and the accessors.
  m_storageRows.clear();
  m_shortcutRows.clear();
  m_phoneHeader = nullptr;
  m_storageLayout = nullptr;
  m_disconnect = nullptr;

  auto *content = new QWidget;
  m_content = content;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(8, 4, 8, 8);
  stack->setSpacing(1);

  if (m_builtReady) {
    m_phoneHeader = sidebarHeader(QString(), content);
    stack->addWidget(m_phoneHeader);
    // Storage rows have a layout of their own, so those added later still land between the phone's
    // header and the shortcuts.
    auto *storages = new QVBoxLayout;
    storages->setSpacing(1);
    m_storageLayout = storages;
    stack->addLayout(storages);
  }

  stack->addWidget(sidebarHeader(QStringLiteral("Shortcuts"), content));
  for (Shortcut shortcut : allShortcuts()) {
    // A ShortcutRow learns whether it is enabled only in its constructor, which is why a change of
    // readiness needs new rows.
    auto *row = new ShortcutRow(m_model, m_center, shortcut, m_builtReady, content);
    m_shortcutRows << row;
    stack->addWidget(row);
  }

  if (m_builtReady) {
    stack->addSpacing(12);
    auto *disconnect = new SidebarLine(QStringLiteral("Disconnect"), QStringLiteral("eject"), content);
    disconnect->setLeadingPadding(14);
    disconnect->setToolTip(QStringLiteral("Closes the connection. Unplugging works too."));
    // Its glyph is secondary; its title reads like the other working lines,
    // not like a dimmed one.
    connect(disconnect, &SidebarLine::clicked, &m_center, &PhoneCenter::disconnect);
    m_disconnect = disconnect;
    stack->addWidget(disconnect);
  }
  // The content is stretched to the height of the view; the spare room goes below the last line
  // rather than between the lines.
  stack->addStretch(1);
  setWidget(content);
  content->installEventFilter(this);
  updateStorages();
  // updateStorages() returns early while no phone is ready, so the width is fitted here for that
  // case too.
  fitToTexts();
}

// May be called at any time by phoneChanged. Content built without a ready phone has no header or
// storage layout to fill, and the change of state brings a rebuild.
void SidebarView::updateStorages() {
  if (!m_builtReady || !m_storageLayout)
    return;
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  m_phoneHeader->setVisible(phone != nullptr);
  if (phone)
    m_phoneHeader->setText(phone->shownName());
  // No phone counts as an empty list, so every storage row is dropped below.
  const std::vector<Storage> storages = phone ? phone->storages : std::vector<Storage>{};

  // Rows keep their state while their storage stays; new ones are made, gone
  // ones dropped, and the order follows the phone's list.
  QList<QPointer<StorageRow>> kept;
  // Rows are matched by storage id. With rows for 1 and 2 and a new list of 2 and 3, the row for 2
  // is kept and given its new data, one for 3 is made, and the one for 1 is deleted later.
  for (const Storage &storage : storages) {
    StorageRow *row = nullptr;
    for (const QPointer<StorageRow> &existing : m_storageRows)
      if (existing && existing->storage().id == storage.id)
        row = existing;
    if (row)
      row->setStorage(storage);
    else {
      row = new StorageRow(m_model, m_center, storage, m_content);
      // Connected for new rows only; a kept row already has the connection, and a second one would
      // run orderFocus() twice.
      connect(row, &StorageRow::foldersShown, this, &SidebarView::orderFocus);
    }
    kept << row;
  }
  for (const QPointer<StorageRow> &existing : m_storageRows)
    if (existing && !kept.contains(existing))
      existing->deleteLater();
  m_storageRows = kept;
  // Taking out each row and adding it at the end, in turn, leaves the layout in the list's order
  // even where kept rows changed places.
  for (const QPointer<StorageRow> &row : kept) {
    m_storageLayout->removeWidget(row);
    m_storageLayout->addWidget(row);
  }
  orderFocus();
  fitToTexts();
}

void SidebarView::orderFocus() {
  QList<QWidget *> order;
  for (const QPointer<StorageRow> &row : m_storageRows)
    if (row)
      order << row->focusOrder();
  for (const QPointer<ShortcutRow> &row : m_shortcutRows)
    if (row)
      order << row->line();
  if (m_disconnect)
    order << m_disconnect.data();
  // Each call puts the second widget right after the first, so the pairs must be linked from the
  // front: (a, b), then (b, c).
  for (qsizetype i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
  // The filter is what records the focus reason. Installing it again on the same widget does not
  // deliver events twice, so this can run after each change.
  for (QWidget *stop : std::as_const(order))
    stop->installEventFilter(this);
  rove();
}

// Leaves one line open to Tab: the focused one, else the selected one, else the topmost. The other
// working lines get ClickFocus, so the mouse and setFocus() still reach them while Tab passes them
// by.
void SidebarView::rove() {
  if (!m_content)
    return;
  QWidget *focus = QApplication::focusWidget();
  SidebarLine *focused = nullptr;
  SidebarLine *selected = nullptr;
  SidebarLine *first = nullptr;
  const QList<SidebarLine *> lines = m_content->findChildren<SidebarLine *>();
  for (SidebarLine *line : lines) {
    if (!line->takesClicks() || !line->isVisibleTo(m_content))
      continue;
    if (line == focus)
      focused = line;
    if (line->isSelected())
      selected = line;
    // Compared by position, since children are found in the order they were made, which need not
    // be the order on screen.
    if (!first || line->mapTo(m_content, QPoint()).y() < first->mapTo(m_content, QPoint()).y())
      first = line;
  }
  SidebarLine *stop = focused ? focused : selected ? selected : first;
  // Lines that take no clicks are left with the NoFocus that setTakesClicks() gave them.
  for (SidebarLine *line : lines)
    if (line->takesClicks())
      line->setFocusPolicy(line == stop ? Qt::StrongFocus : Qt::ClickFocus);
  for (QToolButton *arrow : m_content->findChildren<QToolButton *>())
    arrow->setFocusPolicy(Qt::ClickFocus);
}

// Acts only when Tab or Shift+Tab brings the focus in from outside; a click has already named its
// line. Qt delivers the FocusIn event before it emits focusChanged, so m_focusReason already
// belongs to this move.
void SidebarView::focusEntered(QWidget *before, QWidget *now) {
  if (!now || !isAncestorOf(now) || (before && isAncestorOf(before)) ||
      (m_focusReason != Qt::TabFocusReason && m_focusReason != Qt::BacktabFocusReason))
    return;
  // Tabbed in: the selected line, else the first, takes the focus.
  SidebarLine *chosen = nullptr;
  SidebarLine *first = nullptr;
  for (SidebarLine *line : m_content->findChildren<SidebarLine *>()) {
    if (!line->isVisibleTo(m_content) || line->focusPolicy() == Qt::NoFocus)
      continue;
    if (!first || line->mapTo(m_content, QPoint()).y() < first->mapTo(m_content, QPoint()).y())
      first = line;
    if (line->isSelected())
      chosen = line;
  }
  if (!chosen)
    chosen = first;
  if (chosen && chosen != now) {
    chosen->setFocus(m_focusReason);
    ensureWidgetVisible(chosen);
  }
}

// A widget hands Tab up to its parents, so a press on any line arrives here and leaves the sidebar
// in one step.
bool SidebarView::focusNextPrevChild(bool next) {
  QWidget *focus = QApplication::focusWidget();
  if (!focus || !isAncestorOf(focus))
    return QScrollArea::focusNextPrevChild(next);
  // Past every stop inside the sidebar to the first one outside it.
  QWidget *candidate = focus;
  // The focus chain is a ring, so the walk normally ends on coming back to where it began; the
  // bound stops one that does not.
  for (int guard = 0; guard < 10'000; ++guard) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (!candidate || candidate == focus)
      break;
    if (candidate == this || isAncestorOf(candidate) || candidate->window() != window())
      continue;
    // StrongFocus contains the Tab bit and passes this test, ClickFocus does not.
    if ((candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && candidate->isVisible() && candidate->isEnabled()) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return QScrollArea::focusNextPrevChild(next);
}

void SidebarView::keyPressEvent(QKeyEvent *event) {
  const int key = event->key();
  // Some platforms set the keypad modifier on the ordinary arrow keys, so it is let through;
  // arrows with other modifiers go to the scroll area.
  if ((key != Qt::Key_Up && key != Qt::Key_Down) || !m_content ||
      (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)) {
    QScrollArea::keyPressEvent(event);
    return;
  }
  QList<SidebarLine *> lines;
  for (SidebarLine *line : m_content->findChildren<SidebarLine *>())
    if (line->isVisibleTo(m_content) && line->focusPolicy() != Qt::NoFocus)
      lines << line;
  // Up and Down must follow the order on screen, so the lines are sorted by their height in the
  // content.
  std::stable_sort(lines.begin(), lines.end(), [this](SidebarLine *a, SidebarLine *b) {
    return a->mapTo(m_content, QPoint()).y() < b->mapTo(m_content, QPoint()).y();
  });
  if (lines.isEmpty())
    return;
  qsizetype at = -1;
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (lines[i]->isAncestorOf(QApplication::focusWidget()) || lines[i] == QApplication::focusWidget())
      at = i;
  // From a disclosure arrow, the line beside it counts as the current one.
  if (at < 0)
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (QWidget *focused = QApplication::focusWidget();
          focused && focused->parentWidget() == lines[i]->parentWidget())
        at = i;
  // With six lines, Down on the last stays at 5 and Up on the first stays at 0. Without a current
  // line, Down starts at 0 and Up at 5.
  const qsizetype next = at < 0 ? (key == Qt::Key_Down ? 0 : lines.size() - 1)
                                : std::clamp<qsizetype>(at + (key == Qt::Key_Down ? 1 : -1), 0, lines.size() - 1);
  // Only the focus moves; the line is opened by Return, Enter or Space. The change of focus also
  // runs rove(), which makes this line the Tab stop.
  lines[next]->setFocus(Qt::OtherFocusReason);
  ensureWidgetVisible(lines[next]);
}

QStringList SidebarView::sectionTitles() const {
  QStringList titles;
  if (!m_content)
    return titles;
  // The phone's header is hidden while there is no phone, and is then left out.
  for (QLabel *label : m_content->findChildren<QLabel *>(QStringLiteral("sidebarSection")))
    if (!label->isHidden())
      titles << label->text();
  return titles;
}

// Entries whose row has been deleted are left out, so callers get no null pointers.
QList<StorageRow *> SidebarView::storageRows() const {
  QList<StorageRow *> rows;
  for (const QPointer<StorageRow> &row : m_storageRows)
    if (row)
      rows << row.data();
  return rows;
}

QList<ShortcutRow *> SidebarView::shortcutRows() const {
  QList<ShortcutRow *> rows;
  for (const QPointer<ShortcutRow> &row : m_shortcutRows)
    if (row)
      rows << row.data();
  return rows;
}

} // namespace vantorell
