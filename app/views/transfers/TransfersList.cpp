/*
 * Shows the feed's jobs as a column of rows under a header with the clear button; the popover form
 * adds a footer that opens the window. When the list of jobs changes, syncJobs matches m_tracked
 * to the feed and hands over to layOutRows, which works out the shown order and the finished set.
 * A change in a single job takes a shorter path through jobStateChanged and touches only names and
 * the clear button. Hidden flags and title changes queue their work, so that a burst of them costs
 * one pass.
 */
#include "views/transfers/TransfersList.h"

#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/PhoneCenter.h"
#include "views/design/AccessibleElement.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenNews.h"
#include "views/design/Theme.h"
#include "views/design/WindowOpener.h"
#include "views/transfers/PressOnReturn.h"
#include "views/transfers/TransferRow.h"
#include "views/transfers/TransfersFeed.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

QFrame *transfersListDivider(QWidget *parent = nullptr) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("color: palette(mid);"));
  return line;
}

// Defined by what has not ended: a state other than these three counts as finished, so a new state
// for work under way has to be added here.
bool transfersListEnded(const TransferJob &job) {
  const auto state = job.snapshot().state;
  return state != JobSnapshot::State::queued && state != JobSnapshot::State::running &&
         state != JobSnapshot::State::paused;
}

} // namespace

// Without a model the phone center is the shared one; with a model it is the model's own.
TransfersList::TransfersList(BrowserModel *model, bool inWindow, QWidget *parent)
    : TransfersList(model, inWindow, model ? model->phoneCenter() : PhoneCenter::shared(), TransfersFeed::shared(),
                    parent) {}

TransfersList::TransfersList(BrowserModel *model, bool inWindow, PhoneCenter &center, TransfersFeed &feed,
                             QWidget *parent)
    : QWidget(parent), m_model(model), m_inWindow(inWindow), m_center(center), m_feed(feed) {
  setObjectName(QStringLiteral("transfersList"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto *header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 12);
  header->addWidget(plainLabel(QStringLiteral("Transfers"), TextStyle::headline, this));
  header->addStretch(1);
  m_clear = new QPushButton(QStringLiteral("Clear Finished"), this);
  // In a QDialog an auto-default button would take Return while the focus is elsewhere.
  m_clear->setAutoDefault(false);
  pressOnReturn(m_clear);
  m_clear->hide();
  connect(m_clear, &QPushButton::clicked, this, [this] {
    const qsizetype before = rows().size();
    m_feed.clearFinished();
    // The button goes with the finished rows: the keyboard moves to the
    // first row left (else the list), and what was cleared is said.
    QTimer::singleShot(0, this, [this, before] {
      const qsizetype left = rows().size();
      // With 5 rows before and 2 left, 3 were cleared; the floor of zero keeps rows added in the
      // meantime from giving a negative count.
      const qsizetype cleared = std::max<qsizetype>(before - left, 0);
      QWidget *next = nullptr;
      for (TransferRow *row : rows()) {
        for (QPushButton *button : row->buttonWidgets())
          if (button->isVisible() && button->isEnabled()) {
            next = button;
            break;
          }
        // The break above leaves only the loop over one row's buttons; this one ends the search at
        // the topmost row with a usable button.
        if (next)
          break;
      }
      if (!next && m_open && m_open->isVisible())
        next = m_open;
      if (!next)
        next = m_scroll;
      // If the clear button is still shown, the focus stays where it is.
      if (m_clear->isHidden() && next)
        next->setFocus(Qt::OtherFocusReason);
      sayNews(this, QStringLiteral("Cleared ") + QString::number(cleared) +
                        (cleared == 1 ? QStringLiteral(" finished transfer") : QStringLiteral(" finished transfers")) +
                        (left == 0 ? QStringLiteral(". No transfers.") : QString()));
    });
  });
  header->addWidget(m_clear);
  stack->addLayout(header);
  stack->addWidget(transfersListDivider(this));

  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so the label wraps instead of running past an edge
  // that has no horizontal scroll bar.
  m_scroll->setWidgetResizable(true);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The keys go to the rows' buttons; the area is no stop of its own (a
  // screen reader would land on an element without a name).
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_content = new QWidget;
  // The rows are a list a screen reader counts through.
  AccessibleElement::setRole(m_content, QAccessible::List, true);
  m_content->setAccessibleName(QStringLiteral("Transfers"));
  m_rowsLayout = new QVBoxLayout(m_content);
  m_rowsLayout->setContentsMargins(12, 0, 12, 0);
  m_rowsLayout->setSpacing(0);
  m_empty = new QLabel(QStringLiteral("Copies between the phone and this computer show up here."), m_content);
  m_empty->setTextFormat(Qt::PlainText);
  m_empty->setWordWrap(true);
  m_empty->setFont(Theme::font(TextStyle::callout));
  makeSecondary(m_empty);
  m_empty->setContentsMargins(0, 8, 0, 8);
  m_rowsLayout->addWidget(m_empty);
  // The label and this stretch stay last in the layout: layOutRows inserts rows from index 0, and
  // the stretch takes the spare height so that a few rows stay at the top.
  m_rowsLayout->addStretch(1);
  m_scroll->setWidget(m_content);
  stack->addWidget(m_scroll, 1);

  if (!m_inWindow) {
    m_scroll->setMaximumHeight(kPopoverScrollHeight);
    stack->addWidget(transfersListDivider(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    footer->addStretch(1);
    m_open = new QPushButton(QStringLiteral("Open in Window"), this);
    m_open->setAutoDefault(false);
    pressOnReturn(m_open);
    connect(m_open, &QPushButton::clicked, this, &TransfersList::openInWindow);
    footer->addWidget(m_open);
    stack->addLayout(footer);
  }

  // Rows scrolled into view catch up with their jobs.
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TransfersList::catchUpRows);
  m_scroll->viewport()->installEventFilter(this);
  // A row that grows or shrinks (a detail shown, a line more) changes the
  // popover's height as well as rows that come and go.
  m_content->installEventFilter(this);

  JobWatch &watch = m_feed.jobWatch();
  connect(&watch, &JobWatch::jobsChanged, this, &TransfersList::syncJobs);
  connect(&watch, &JobWatch::jobChanged, this,
          [this](const std::shared_ptr<TransferJob> &job, JobWatch::Change change) {
            // The id alone is not enough: a change from a record that is no longer the tracked one
            // under this id is dropped.
            const auto found = m_tracked.find(job->id());
            if (found == m_tracked.end() || found->second.job != job)
              return;
            if (change == JobWatch::Change::snapshot)
              jobStateChanged(job->id());
            else if (change == JobWatch::Change::hidden)
              scheduleLayout();
          });
  // The signals tell only of later changes, so the jobs already listed are taken in here.
  syncJobs();
}

// Refreshes only the rows that say they are behind. A tracked job may have no row yet, hence the
// null test.
void TransfersList::catchUpRows() {
  for (auto &[id, tracked] : m_tracked)
    if (tracked.row && tracked.row->behind())
      tracked.row->refreshIfBehind();
}

bool TransfersList::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees the event before the viewport does, so the catch-up is queued to run once the
  // new geometry is in place. The events are passed on, not consumed.
  if (watched == m_scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    QMetaObject::invokeMethod(
        this, [this] { catchUpRows(); }, Qt::QueuedConnection);
  if (watched == m_content && event->type() == QEvent::LayoutRequest)
    fitScrollHeight();
  return QWidget::eventFilter(watched, event);
}

TransfersList::~TransfersList() = default;

// Rows from top to bottom, as m_order has them. at() throws for an id that is not tracked, so this
// must not be called between syncJobs erasing a job and layOutRows replacing m_order.
std::vector<TransferRow *> TransfersList::rows() const {
  std::vector<TransferRow *> rows;
  rows.reserve(m_order.size());
  for (const std::uint64_t id : m_order)
    rows.push_back(m_tracked.at(id).row);
  return rows;
}

// Two passes: the first adds jobs that are new, the second drops those the feed no longer lists.
// With 1 and 2 tracked and a feed of 3 and 2, the first adds 3 and the second removes 1. The set
// of present ids spares a search of the whole list for each tracked job.
void TransfersList::syncJobs() {
  const auto &jobs = m_feed.jobs();
  std::unordered_set<std::uint64_t> present;
  present.reserve(jobs.size());
  for (const auto &job : jobs) {
    present.insert(job->id());
    auto found = m_tracked.find(job->id());
    if (found != m_tracked.end() && found->second.job == job)
      continue;
    if (found != m_tracked.end()) {
      // Another record under a known id: start afresh with it.
      if (found->second.row)
        found->second.row->deleteLater();
      m_tracked.erase(found);
    }
    // The row is left null here and made by layOutRows once the job has a place in the order; a
    // job hidden from the start gets none.
    Tracked tracked{job, nullptr};
    m_tracked.emplace(job->id(), std::move(tracked));
  }
  for (auto it = m_tracked.begin(); it != m_tracked.end();) {
    if (present.contains(it->first)) {
      ++it;
      continue;
    }
    // A press on the row may be what removed its job: it goes after the press.
    if (it->second.row) {
      it->second.row->hide();
      it->second.row->deleteLater();
    }
    // This has to come before the erase below, which ends the life of the key it reads. That erase
    // returns the next entry, so the loop goes on from a valid iterator.
    m_finished.erase(it->first);
    it = m_tracked.erase(it);
  }
  layOutRows();
}

void TransfersList::scheduleLayout() {
  if (m_layoutPending)
    return;
  // Further requests in the same turn are absorbed by the one already queued. layOutRows clears
  // the flag at its start, so a change that comes later can queue another.
  m_layoutPending = true;
  QMetaObject::invokeMethod(
      this, [this] { layOutRows(); }, Qt::QueuedConnection);
}

void TransfersList::layOutRows() {
  m_layoutPending = false;
  std::vector<std::uint64_t> order;
  const auto &jobs = m_feed.jobs();
  order.reserve(jobs.size());
  for (const auto &job : jobs) {
    auto found = m_tracked.find(job->id());
    // A queued layout can run while the feed lists a job that syncJobs has not taken in yet; it is
    // left out until then.
    if (found == m_tracked.end() || found->second.job != job)
      continue;
    // A hidden job keeps its entry and its row, so that the row can be shown again later. It
    // leaves the finished set, so it alone does not keep the clear button up.
    if (job->hidden()) {
      if (found->second.row)
        found->second.row->hide();
      m_finished.erase(job->id());
      continue;
    }
    order.push_back(job->id());
    if (transfersListEnded(*job))
      m_finished.insert(job->id());
    else
      m_finished.erase(job->id());
  }
  if (order != m_order) {
    // The old order can still name jobs that syncJobs has just erased, so they are looked up with
    // find() and skipped. The others leave the layout but stay children of m_content, ready to be
    // inserted again.
    for (const std::uint64_t id : m_order) {
      auto found = m_tracked.find(id);
      if (found == m_tracked.end() || !found->second.row)
        continue;
      m_rowsLayout->removeWidget(found->second.row);
    }
    int index = 0;
    for (const std::uint64_t id : order) {
      Tracked &tracked = m_tracked.at(id);
      if (!tracked.row) {
        tracked.row = new TransferRow(tracked.job, m_model.data(), m_center, m_feed, m_content);
        tracked.row->setViewport(m_scroll->viewport());
        connect(tracked.row, &TransferRow::titleChanged, this, &TransfersList::scheduleOrder);
        connect(tracked.row, &TransferRow::buttonsChanged, this, &TransfersList::orderTabs);
      }
      // Counting from 0 keeps the rows above the label and the stretch: two rows take places 0 and
      // 1, and the label moves to 2.
      m_rowsLayout->insertWidget(index++, tracked.row);
      tracked.row->show();
    }
    m_order = std::move(order);
    m_empty->setVisible(m_order.empty());
    fitScrollHeight();
    QMetaObject::invokeMethod(
        this, [this] { catchUpRows(); }, Qt::QueuedConnection);
  }
  nameRows();
  orderTabs();
  updateClearButton();
}

// Only the names are done again, not the tab order. One changed title can give or take a number on
// other rows, so all of them are named anew.
void TransfersList::scheduleOrder() {
  if (m_orderPending)
    return;
  m_orderPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_orderPending = false;
        nameRows();
      },
      Qt::QueuedConnection);
}

void TransfersList::nameRows() {
  // Two rows that say the same ("Copied 1 file to Downloads") are told
  // apart by a number, counted from the oldest, so that each row and each
  // of its buttons has a name of its own.
  const std::vector<TransferRow *> shown = rows();
  QHash<QString, int> alike;
  for (TransferRow *row : shown)
    ++alike[row->titleText()];
  QHash<QString, int> counted;
  // Jobs come newest first, so the walk goes from the bottom up. For the titles A, B, A from the
  // top, the lowest A becomes (1), the top A (2), and B gets no number.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const QString title = (*it)->titleText();
    (*it)->setNameSuffix(alike.value(title) > 1
                             ? QStringLiteral(" (") + QString::number(++counted[title]) + QLatin1Char(')')
                             : QString());
  }
}

void TransfersList::orderTabs() {
  // Tab goes as the rows read, top to bottom, each row's buttons in their
  // order (a row without buttons stops itself): rows and buttons made later
  // would otherwise come last.
  QList<QWidget *> chain;
  chain << m_clear;
  for (TransferRow *row : rows()) {
    if (row->isStop())
      chain << row;
    for (QPushButton *button : row->buttonWidgets())
      chain << button;
  }
  if (m_open)
    chain << m_open;
  // Each pair links a stop to the one before it: clear, a, b gives clear to a, then a to b. The
  // pairs must run in this order, as each call places its second widget right after its first.
  for (qsizetype index = 1; index < chain.size(); ++index)
    QWidget::setTabOrder(chain[index - 1], chain[index]);
}

// Snapshots come with each step of a copy, so the work is done only when the job crosses between
// ended and not ended. Running to paused changes nothing; a finished job that is queued again
// leaves the set.
void TransfersList::jobStateChanged(std::uint64_t id) {
  auto found = m_tracked.find(id);
  if (found == m_tracked.end() || found->second.job->hidden())
    return;
  const bool ended = transfersListEnded(*found->second.job);
  const bool was = m_finished.contains(id);
  if (ended == was)
    return;
  if (ended)
    m_finished.insert(id);
  else
    m_finished.erase(id);
  nameRows();
  updateClearButton();
}

void TransfersList::updateClearButton() {
  const bool show = !m_finished.empty();
  // isHidden() tells the button's own flag, while isVisible() would also be false whenever the
  // popover is closed. The two sides are equal just when the button is in the wrong state.
  if (m_clear->isHidden() == show)
    m_clear->setVisible(show);
}

void TransfersList::fitScrollHeight() {
  if (m_inWindow)
    return;
  // The popover is as high as its rows, up to the limit.
  m_content->adjustSize();
  const int wanted = std::min(m_content->sizeHint().height(), kPopoverScrollHeight);
  // Layout requests come often, and most leave the height as it was; stopping here spares the
  // layouts above another pass.
  if (m_scroll->minimumHeight() == wanted)
    return;
  m_scroll->setMinimumHeight(wanted);
  updateGeometry();
}

void TransfersList::openInWindow() {
  // Clearing the flag makes TransfersButton hide its popover before the window opens. Without a
  // model the window still opens.
  if (m_model)
    m_model->setShowTransfers(false);
  WindowOpener::shared().open(QStringLiteral("transfers"));
}

QSize TransfersList::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // The same width as TransfersButton::kPopoverWidth, written out here; the two have to change
  // together.
  if (!m_inWindow)
    hint.setWidth(380);
  return hint;
}

} // namespace vantorell
