// What a screen reader hears of the transfers: every job's end and every
// notice is a notification, heard once; a running copy tells it a few things
// a second, however fast its steps come, and one every few seconds while
// the focus is elsewhere, while its bars draw every step; in
// the transfers list the focus stays with the job a key acted on, Tab goes
// as the rows read, rows that say the same are told apart, and Return
// presses a button as Space does.
//
// Offscreen Qt tells no screen reader anything, so these tests listen where
// the widgets speak from: the notice stack's announcements, and what every
// widget would have Qt tell (a renamed or redescribed widget, a button or
// label with new words, a shown bar with a new value), read after each step.
#include "views/browser/StatusBar.h"
#include "views/design/AccessibleElement.h"
#include "views/design/AccessiblePace.h"
#include "views/design/PacedProgressBar.h"
#include "views/design/WindowOpener.h"
#include "views/transfers/ToastCard.h"
#include "views/transfers/ToastStack.h"
#include "views/transfers/TransferLook.h"
#include "views/transfers/TransferRow.h"
#include "views/transfers/TransfersButton.h"
#include "views/transfers/TransfersList.h"

#include "model/jobs/TransferJobTexts.h"
#include "model/notices/ToastState.h"
#include "model/notices/Toasts.h"
#include "model/text/ShownText.h"

#include "support/Wait.h"
#include "views/transfers/TransfersViewsSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

using Direction = TransferJob::Direction;
using State = JobSnapshot::State;

// What Qt would tell a screen reader of the widgets under `root` between
// two readings: each widget renamed or redescribed, each button or label
// (without a name of its own) with new words, each shown bar with a new
// value, counts as one event.
class WidgetsHeard {
public:
  explicit WidgetsHeard(QWidget *root) : m_root(root) { m_last = read(); }

  // The events since the last call.
  int changes() {
    const std::map<const QWidget *, Said> now = read();
    int count = 0;
    for (const auto &[widget, said] : now) {
      const auto before = m_last.find(widget);
      if (before == m_last.end())
        continue; // a widget that came is told by showing, not counted here
      count += int(said.name != before->second.name) + int(said.description != before->second.description) +
               int(said.words != before->second.words) + int(said.shown && said.value != before->second.value);
    }
    m_last = now;
    return count;
  }

private:
  struct Said {
    QString name, description, words;
    int value = 0;
    bool shown = false;
  };
  std::map<const QWidget *, Said> read() const {
    std::map<const QWidget *, Said> said;
    QList<QWidget *> widgets = m_root->findChildren<QWidget *>();
    widgets << m_root;
    for (const QWidget *widget : widgets) {
      Said one{widget->accessibleName(), widget->accessibleDescription(), {}, 0, widget->isVisible()};
      if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        one.words = button->text();
      else if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->accessibleName().isEmpty())
        one.words = label->text();
      if (const auto *bar = qobject_cast<const QProgressBar *>(widget))
        one.value = bar->value();
      said[widget] = one;
    }
    return said;
  }

  QWidget *m_root;
  std::map<const QWidget *, Said> m_last;
};

class ScreenReaderTransfersTest : public BrowserModelTest {
protected:
  void SetUp() override {
    BrowserModelTest::SetUp();
    model = std::make_unique<BrowserModel>(*center);
    m_host = std::make_unique<QWidget>();
    m_host->resize(1000, 700);
    auto *column = new QVBoxLayout(m_host.get());
    button = new TransfersButton(*model, feed, m_host.get());
    column->addWidget(button);
    list = new TransfersList(model.get(), false, *center, feed, m_host.get());
    column->addWidget(list, 1);
    statusBar = new StatusBar(
        model.get(), *center, [this] { return feed.listed; }, m_host.get());
    column->addWidget(statusBar);
    stack = new ToastStack(*model, feed, toasts, state, m_host.get());
    m_host->show();
    AccessibleElement::setAnnounceProbe([this](QWidget *widget) {
      if (auto *card = qobject_cast<ToastCard *>(widget))
        heard << card->item().id + QLatin1Char(' ') + card->accessibleName();
    });
  }
  void TearDown() override {
    AccessibleElement::setAnnounceProbe({});
    WindowOpener::shared().setOpenById({});
    m_host.reset();
    BrowserModelTest::TearDown();
  }
  // One turn of the views, as after a snapshot.
  void turn() {
    AccessiblePace::runDue();
    QCoreApplication::processEvents();
    stack->refresh();
    statusBar->refresh();
    QCoreApplication::processEvents();
  }
  ToastCard *card(std::uint64_t id) const {
    for (ToastCard *shown : stack->cards())
      if (shown->item().id == QStringLiteral("job:") + QString::number(id))
        return shown;
    return nullptr;
  }
  ToastCard *noticeCard() const {
    for (ToastCard *shown : stack->cards())
      if (shown->item().id.startsWith(QStringLiteral("notice:")))
        return shown;
    return nullptr;
  }
  TransferRow *row(std::uint64_t id) const {
    for (TransferRow *shown : list->rows())
      if (shown->job()->id() == id)
        return shown;
    return nullptr;
  }
  bool activate() {
    m_host->activateWindow();
    return QTest::qWaitForWindowActive(m_host.get());
  }

  test::FakeReducedMotion still{true};
  RecordingTransfersFeed feed;
  Toasts toasts;
  ToastState state;
  TransfersButton *button = nullptr;
  TransfersList *list = nullptr;
  StatusBar *statusBar = nullptr;
  ToastStack *stack = nullptr;
  QStringList heard;
  std::unique_ptr<QWidget> m_host;
};

// Each job's end and each notice comes as a notification (a screen reader
// reads a shown notification out, an alert not), read by its words, once.
TEST_F(ScreenReaderTransfersTest, EveryEndAndNoticeIsANotificationHeardOnce) {
  struct Case {
    const char *what;
    JobSpec start;       // a job's first snapshot; none for a notice
    JobSpec end;         // its last
    QString notice = {}; // a notice's words
    ToastTone tone = ToastTone::success;
  };
  const JobSpec running{.state = State::running, .filesDone = 1, .filesTotal = 5, .bytesDone = 100, .bytesTotal = 500};
  const std::vector<Case> table = {
      {"a copy", running, {.state = State::completed, .filesDone = 5, .filesTotal = 5, .copied = 5}},
      {"an import",
       {.direction = Direction::importNew, .state = State::running, .filesDone = 1, .filesTotal = 48},
       {.direction = Direction::importNew, .state = State::completed, .filesDone = 48, .filesTotal = 48, .copied = 48}},
      {"a backup",
       {.direction = Direction::backup, .state = State::running, .filesDone = 3, .filesTotal = 64},
       {.direction = Direction::backup, .state = State::completed, .filesDone = 64, .filesTotal = 64, .copied = 64}},
      {"a failed copy", running, {.state = State::failed, .filesDone = 2, .filesTotal = 5, .errorCode = 1}},
      {"a stopped copy", running, {.state = State::cancelled, .filesDone = 2, .filesTotal = 5, .copied = 2}},
      {"a move to the Trash", {}, {}, QStringLiteral("Moved 2 files to the Trash")},
      {"a deletion", {}, {}, QStringLiteral("Deleted 1 item")},
      {"a refusal", {}, {}, QStringLiteral("Connect the phone to copy files"), ToastTone::failure},
  };
  std::uint64_t id = 0;
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    feed.setJobs({});
    toasts.setNotices({});
    turn();
    heard.clear();
    QString words;
    ToastCard *shown = nullptr;
    if (c.notice.isEmpty()) {
      ++id;
      const auto job = makeTransfersJob(id, c.start);
      feed.add(job);
      turn();
      ASSERT_TRUE(card(id));
      EXPECT_EQ(heard.size(), 1) << "a job's card is heard as it comes";
      heard.clear();
      job->setSnapshot(makeTransfersJob(id, c.end)->snapshot());
      turn();
      words = ShownText::sentence(TransferJobTexts::title(*job));
      shown = card(id);
    } else {
      toasts.post(QStringLiteral("checkmark.circle.fill"), c.notice, c.tone);
      turn();
      words = c.notice;
      shown = noticeCard();
    }
    ASSERT_TRUE(shown);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(shown);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Notification);
    EXPECT_EQ(element->text(QAccessible::Name), words);
    ASSERT_EQ(heard.size(), 1) << heard.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(heard.front().endsWith(QLatin1Char(' ') + words)) << heard.front().toStdString();
    turn();
    turn();
    EXPECT_EQ(heard.size(), 1) << "heard once";
  }
}

// A copy's bars, its row, its card, the status bar and the Transfers button
// tell a few things a second however fast the steps come (20 a second
// here), and each bar still draws every step.
TEST_F(ScreenReaderTransfersTest, ACopyTellsAFewThingsASecondAndDrawsEveryStep) {
  struct Case {
    const char *what;
    Direction direction;
    std::int64_t files;
    std::int64_t bytes;
  };
  const std::vector<Case> table = {
      {"a copy of five large files", Direction::toComputer, 5, 5'000'000'000},
      {"an import of 400 photos", Direction::importNew, 400, 800'000'000},
      {"a backup of 64 files", Direction::backup, 64, 64'000'000},
  };
  constexpr int kSteps = 600;                           // 30 seconds of steps
  constexpr auto kStep = std::chrono::milliseconds(50); // 20 a second
  std::uint64_t id = 0;
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    feed.setJobs({});
    turn();
    ++id;
    const auto job = makeTransfersJob(id, {.direction = c.direction,
                                           .state = State::running,
                                           .filesTotal = c.files,
                                           .bytesTotal = c.bytes,
                                           .phase = QStringLiteral("copying")});
    feed.add(job);
    model->setShowTransfers(false);
    clock.advance(AccessiblePace::kInterval);
    turn();
    WidgetsHeard heardNow(m_host.get());
    int total = 0;
    int busiest = 0;
    int second = 0;
    for (int step = 1; step <= kSteps; ++step) {
      JobSnapshot snapshot = job->snapshot();
      snapshot.progress.bytesDone = c.bytes * step / (kSteps + 1);
      snapshot.progress.filesDone = c.files * step / (kSteps + 1);
      snapshot.progress.current =
          QStringLiteral("DCIM/Camera/IMG_%1.jpg").arg(snapshot.progress.filesDone, 4, 10, QLatin1Char('0'));
      job->setSnapshot(snapshot);
      job->setSpeed(1'000'000.0 + step);
      clock.advance(kStep);
      turn();
      const int changes = heardNow.changes();
      total += changes;
      second += changes;
      if (step % 20 == 0) {
        busiest = std::max(busiest, second);
        second = 0;
      }
      // What shows moves with every step.
      const int steps = TransferLook::barSteps(TransferLook::doneFraction(snapshot.progress));
      ASSERT_TRUE(row(id));
      EXPECT_EQ(row(id)->barSteps(), steps) << step;
      ASSERT_TRUE(card(id));
      EXPECT_EQ(card(id)->bar()->progress(), steps) << step;
    }
    const double seconds = double(kSteps) * double(kStep.count()) / 1000.0;
    std::cout << c.what << ": " << total << " changes told in " << seconds << " s (" << total / seconds << " a second, "
              << busiest << " in the busiest second)" << std::endl;
    EXPECT_LE(total / seconds, 3.0);
    EXPECT_LE(busiest, 6);
    // Read now, what the rows, the bars and the button say is a few turns
    // behind what they show at most (away from the focus, each turn waits
    // for the slower pace).
    for (int wait = 0; wait < 8; ++wait) {
      clock.advance(AccessiblePace::kAsideInterval);
      turn();
    }
    EXPECT_EQ(card(id)->bar()->value(), card(id)->bar()->progress());
    EXPECT_EQ(row(id)->bar()->value(), row(id)->bar()->progress());
    EXPECT_EQ(row(id)->accessibleDescription(), TransferRow::accessibleValue(*job));
  }
}

// Pause, Resume and Cancel keep the focus with the job they acted on: on the
// button in the same place, which says what became of the job, or on the
// row itself when its buttons went.
TEST_F(ScreenReaderTransfersTest, TheFocusStaysWithTheJobAKeyActedOn) {
  ASSERT_TRUE(activate());
  struct Case {
    const char *what;
    State from;
    const char *press;
    State to;
    QString focusName; // "": the row, read by its job
    QString focusSays;
  };
  const std::vector<Case> table = {
      {"Pause", State::running, "Pause", State::paused, QStringLiteral("Resume"), QStringLiteral("Paused")},
      {"Resume", State::paused, "Resume", State::running, QStringLiteral("Pause"), QString()},
      {"Cancel", State::running, "Cancel", State::cancelled, QString(), QString()},
      {"Cancel while paused", State::paused, "Cancel", State::cancelled, QString(), QString()},
  };
  std::uint64_t id = 20;
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    feed.setJobs({});
    // Another job's Show, and Clear Finished, below and above it.
    feed.add(makeTransfersJob(++id, {.state = State::completed, .copied = 1}));
    const auto job = makeTransfersJob(++id, {.state = c.from, .filesDone = 2, .filesTotal = 5, .copied = 2});
    feed.add(job);
    turn();
    TransferRow *shown = row(id);
    ASSERT_TRUE(shown);
    QPushButton *pressed = shown->button(QString::fromUtf8(c.press));
    ASSERT_TRUE(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressed->hasFocus());
    QTest::keyClick(pressed, Qt::Key_Space);
    // The core's answer.
    job->setSnapshot(makeTransfersJob(id, {.state = c.to, .filesDone = 2, .filesTotal = 5, .copied = 2})->snapshot());
    turn();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    if (c.focusName.isEmpty()) {
      EXPECT_EQ(focus, shown) << focus->accessibleName().toStdString();
      EXPECT_EQ(focus->accessibleName(), shown->spokenName());
      EXPECT_TRUE(focus->accessibleName().startsWith(QStringLiteral("Stopped")))
          << focus->accessibleName().toStdString();
    } else {
      auto *now = qobject_cast<QPushButton *>(focus);
      ASSERT_TRUE(now) << focus->metaObject()->className();
      EXPECT_EQ(now->text(), c.focusName);
      EXPECT_TRUE(shown->isAncestorOf(now));
      EXPECT_EQ(now->accessibleName(), c.focusName + QStringLiteral(", ") + shown->spokenName());
      // What became of the job, then the facts of its progress.
      EXPECT_TRUE(now->accessibleDescription().startsWith(c.focusSays)) << now->accessibleDescription().toStdString();
      EXPECT_TRUE(now->accessibleDescription().contains(shown->factsText()))
          << now->accessibleDescription().toStdString();
    }
  }
}

// Tab goes through the rows as they read, newest first, each row's buttons
// in their order, also after a row's buttons change; two rows that say the
// same are told apart, and so are their buttons.
TEST_F(ScreenReaderTransfersTest, TabGoesAsTheRowsReadAndAlikeRowsHaveNamesOfTheirOwn) {
  const auto chain = [this] {
    QStringList names;
    QWidget *start = list->clearButton();
    for (QWidget *at = start->nextInFocusChain(); at && at != start; at = at->nextInFocusChain())
      if (list->isAncestorOf(at) && at->isVisible() && (at->focusPolicy() & Qt::TabFocus))
        if (auto *push = qobject_cast<QPushButton *>(at))
          names << QAccessible::queryAccessibleInterface(push)->text(QAccessible::Name);
    return names;
  };
  const auto oldest = makeTransfersJob(1, {.state = State::completed, .copied = 1});
  const auto running = makeTransfersJob(2, {.state = State::running, .filesDone = 1, .filesTotal = 3});
  const auto alike = makeTransfersJob(3, {.state = State::completed, .copied = 1});
  for (const auto &job : {oldest, running, alike}) {
    feed.add(job);
    turn();
  }
  ASSERT_EQ(list->rows().size(), 3u);
  const QString first = row(3)->spokenName();
  const QString middle = row(2)->spokenName();
  const QString last = row(1)->spokenName();
  EXPECT_NE(first, last) << "two rows with the same words";
  EXPECT_TRUE(first.startsWith(TransferJobTexts::title(*alike)));
  const QStringList expected = {QStringLiteral("Show, ") + first, QStringLiteral("Pause, ") + middle,
                                QStringLiteral("Cancel, ") + middle, QStringLiteral("Show, ") + last,
                                QStringLiteral("Open in Window")};
  EXPECT_EQ(chain(), expected);
  for (TransferRow *shown : list->rows()) {
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(shown);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name), shown->spokenName());
  }

  // Paused: its new Resume keeps the row's place.
  running->setSnapshot(makeTransfersJob(2, {.state = State::paused, .filesDone = 1, .filesTotal = 3})->snapshot());
  turn();
  const QStringList paused = {QStringLiteral("Show, ") + first, QStringLiteral("Resume, ") + middle,
                              QStringLiteral("Cancel, ") + middle, QStringLiteral("Show, ") + last,
                              QStringLiteral("Open in Window")};
  EXPECT_EQ(chain(), paused);
}

// A finished row without a button (a copy that skipped every file, one
// stopped before it copied anything) is a Tab stop of its own in its place,
// read by what became of the job and its second line.
TEST_F(ScreenReaderTransfersTest, FinishedRowsWithoutButtonsAreReachedByTab) {
  const auto skipped = makeTransfersJob(1, {.state = State::completed, .filesDone = 2, .filesTotal = 2, .skipped = 2});
  const auto running = makeTransfersJob(2, {.state = State::running, .filesDone = 1, .filesTotal = 3});
  const auto stopped = makeTransfersJob(3, {.state = State::cancelled, .filesDone = 0, .filesTotal = 4});
  for (const auto &job : {skipped, running, stopped}) {
    feed.add(job);
    turn();
  }
  ASSERT_EQ(list->rows().size(), 3u);
  ASSERT_TRUE(row(1)->shownButtons().empty());
  ASSERT_TRUE(row(3)->shownButtons().empty());
  m_host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
  list->clearButton()->setFocus(Qt::TabFocusReason);
  QStringList heard;
  for (int key = 0; key < 5; ++key) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(focus);
    heard << element->text(QAccessible::Name) + QStringLiteral(" | ") + element->text(QAccessible::Description);
  }
  // A running job's buttons are read with its facts (when it shows any),
  // then their help.
  const QString facts = ShownText::sentence(row(2)->factsText());
  const QString cancelHelp =
      ShownText::sentence(QStringLiteral("Stops now; files already copied stay, the one in progress is removed"));
  const QStringList expected = {
      QStringLiteral("Stopped: 0 files copied to ~/Downloads | The file in progress was removed"),
      QStringLiteral("Pause, ") + row(2)->spokenName() + QStringLiteral(" | ") + facts,
      QStringLiteral("Cancel, ") + row(2)->spokenName() + QStringLiteral(" | ") +
          (facts.isEmpty() ? cancelHelp : facts + QStringLiteral(". ") + cancelHelp),
      row(1)->spokenName() + QStringLiteral(" | ") + row(1)->detailText(), QStringLiteral("Open in Window | ")};
  EXPECT_EQ(heard, expected) << heard.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(row(1)->spokenName().startsWith(TransferJobTexts::title(*skipped)));
  // Back up the same way.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), row(1));
}

// Return presses the list's buttons, as Space does.
TEST_F(ScreenReaderTransfersTest, ReturnPressesTheListsButtons) {
  QStringList opened;
  WindowOpener::shared().setOpenById([&opened](const QString &id) { opened << id; });
  feed.add(makeTransfersJob(1, {.state = State::completed, .copied = 1}));
  feed.add(makeTransfersJob(2, {.state = State::running, .filesDone = 1, .filesTotal = 3}));
  model->setShowTransfers(true);
  turn();
  struct Case {
    const char *what;
    std::function<QPushButton *()> button;
    QStringList calls;
    QStringList opened;
  };
  const std::vector<Case> table = {
      {"Cancel", [this] { return row(2)->button(QStringLiteral("Cancel")); }, {QStringLiteral("cancel 2")}, {}},
      {"Show", [this] { return row(1)->button(QStringLiteral("Show")); }, {QStringLiteral("show 1")}, {}},
      {"Clear Finished", [this] { return list->clearButton(); }, {QStringLiteral("clear")}, {}},
      {"Open in Window", [this] { return list->openButton(); }, {}, {QStringLiteral("transfers")}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    feed.calls.clear();
    opened.clear();
    QPushButton *button = c.button();
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(feed.calls, c.calls);
    EXPECT_EQ(opened, c.opened);
  }
  EXPECT_FALSE(model->showTransfers()) << "Open in Window closes the popover";
}

// While the keys move through the files, a running copy's progress is away
// from the focus: its card, the Transfers button and the hidden list tell a
// screen reader a change every few seconds, not every second, so each key's
// row is read without waiting behind them. The row the focus is on keeps
// the quick pace.
TEST_F(ScreenReaderTransfersTest, ACopyAwayFromTheFocusTellsEveryFewSeconds) {
  auto *files = new QListWidget(m_host.get());
  files->addItems({QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0002.jpg")});
  m_host->layout()->addWidget(files);
  ASSERT_TRUE(activate());
  files->setFocus();
  const auto job = makeTransfersJob(1, {.direction = Direction::toComputer,
                                        .state = State::running,
                                        .filesTotal = 5,
                                        .bytesTotal = 5'000'000'000,
                                        .phase = QStringLiteral("copying")});
  feed.add(job);
  model->setShowTransfers(false);
  list->hide();
  clock.advance(AccessiblePace::kAsideInterval);
  turn();
  constexpr int kSteps = 300;                            // 60 seconds of steps
  constexpr auto kStep = std::chrono::milliseconds(200); // 5 a second
  const auto step = [&](int index) {
    JobSnapshot snapshot = job->snapshot();
    snapshot.progress.bytesDone = 5'000'000'000LL * index / (2 * kSteps + 1);
    snapshot.progress.filesDone = 5 * index / (2 * kSteps + 1);
    snapshot.progress.current = QStringLiteral("DCIM/Camera/IMG_%1.jpg").arg(snapshot.progress.filesDone);
    job->setSnapshot(snapshot);
    job->setSpeed(1'000'000.0 + index);
    clock.advance(kStep);
    turn();
  };
  WidgetsHeard heardNow(m_host.get());
  int total = 0;
  for (int index = 1; index <= kSteps; ++index) {
    step(index);
    total += heardNow.changes();
  }
  ASSERT_EQ(QApplication::focusWidget(), files);
  const double seconds = double(kSteps) * double(kStep.count()) / 1000.0;
  std::cout << total << " changes told in " << seconds << " s away from the focus" << std::endl;
  EXPECT_LE(total / seconds, 0.6);
  // The focus on the job's row in the list: its words keep up within a turn.
  list->show();
  turn();
  ASSERT_TRUE(row(1));
  row(1)->setFocus();
  for (int index = kSteps + 1; index <= kSteps + 10; ++index)
    step(index);
  clock.advance(AccessiblePace::kInterval * 2);
  turn();
  turn();
  EXPECT_EQ(row(1)->accessibleDescription(), TransferRow::accessibleValue(*job));
}

// A screen reader speaks a progress bar's new value at once, over the words
// of the row the last key moved to: while the keys move through the files a
// second apart, nothing away from the focus is told, and each row is heard
// whole; once the keys rest, the copy's progress is told again.
TEST_F(ScreenReaderTransfersTest, ACopyAwayFromTheFocusWaitsWhileTheKeysMove) {
  auto *files = new QListWidget(m_host.get());
  for (int index = 0; index < 20; ++index)
    files->addItem(QStringLiteral("IMG_%1.jpg").arg(index));
  m_host->layout()->addWidget(files);
  ASSERT_TRUE(activate());
  files->setFocus();
  files->setCurrentRow(0);
  const auto job = makeTransfersJob(1, {.direction = Direction::toComputer,
                                        .state = State::running,
                                        .filesTotal = 1,
                                        .bytesTotal = 1'000'000'000,
                                        .phase = QStringLiteral("copying")});
  feed.add(job);
  model->setShowTransfers(false);
  list->hide();
  clock.advance(AccessiblePace::kAsideInterval);
  turn();
  int index = 0;
  // Five steps of the copy a second, for `seconds`, with a Down arrow at the
  // start of each second when `keys`; the changes told meanwhile.
  const auto copyFor = [&](int seconds, bool keys) {
    WidgetsHeard heardNow(m_host.get());
    int told = 0;
    for (int second = 0; second < seconds; ++second) {
      if (keys)
        QTest::keyClick(files, Qt::Key_Down);
      for (int step = 0; step < 5; ++step) {
        ++index;
        JobSnapshot snapshot = job->snapshot();
        snapshot.progress.bytesDone = 10'000'000LL * index / 5;
        job->setSnapshot(snapshot);
        job->setSpeed(10'000'000.0 + index);
        clock.advance(std::chrono::milliseconds(200));
        turn();
        told += heardNow.changes();
      }
    }
    return told;
  };
  EXPECT_EQ(copyFor(12, true), 0) << "told while the keys moved";
  EXPECT_EQ(files->currentRow(), 12);
  EXPECT_GT(copyFor(12, false), 0) << "told once the keys rested";
}
} // namespace
} // namespace vantorell::testing
