// The notice stack: how many cards and pills show, the overflow button,
// when finished cards leave, the close buttons and the job controls.
#include "views/transfers/ToastStack.h"
#include "views/transfers/ToastCard.h"
#include "views/transfers/ToastPill.h"

#include "model/notices/ToastState.h"
#include "model/notices/Toasts.h"
#include "views/design/AccessibleElement.h"
#include "views/design/IconButton.h"
#include "views/design/PacedProgressBar.h"

#include "support/FakeReveal.h"
#include "support/HeardEvents.h"
#include "support/Wait.h"
#include "views/transfers/TransfersViewsSupport.h"

#include <QAccessible>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

using State = JobSnapshot::State;

class ToastStackTest : public BrowserModelTest {
protected:
  void SetUp() override {
    model = std::make_unique<BrowserModel>(*center);
    m_host = std::make_unique<QWidget>();
    m_host->resize(900, 600);
    stack = new ToastStack(*model, feed, toasts, state, m_host.get());
    m_host->show();
  }
  void TearDown() override {
    AccessibleElement::setAnnounceProbe({});
    m_host.reset();
    BrowserModelTest::TearDown();
  }
  void running(std::uint64_t id, std::optional<double> fraction = 0.5) {
    JobSpec spec{.state = State::running};
    if (fraction) {
      spec.bytesDone = std::int64_t(*fraction * 1000);
      spec.bytesTotal = 1000;
    }
    feed.add(makeTransfersJob(id, spec));
  }
  void refresh() {
    QCoreApplication::processEvents();
    stack->refresh();
  }

  test::FakeReducedMotion still{true};
  RecordingTransfersFeed feed;
  Toasts toasts;
  ToastState state;
  ToastStack *stack = nullptr;
  std::unique_ptr<QWidget> m_host;
};

TEST_F(ToastStackTest, ThreeCardsThenTheOverflowAndFourPills) {
  refresh();
  EXPECT_TRUE(stack->isHidden());
  for (std::uint64_t id = 1; id <= 4; ++id)
    running(id);
  refresh();
  ASSERT_EQ(stack->cards().size(), 3);
  EXPECT_EQ(stack->cards().front()->item().id, QStringLiteral("job:4"));
  ASSERT_FALSE(stack->overflowButton()->isHidden());
  EXPECT_EQ(stack->overflowButton()->label(), QStringLiteral("+1 more"));
  stack->overflowButton()->click();
  EXPECT_TRUE(model->showTransfers());
  // The stack sits in its parent's bottom trailing corner and takes clicks
  // only on its cards and pills.
  EXPECT_EQ(stack->geometry().bottomRight(), QPoint(899, 599));
  EXPECT_TRUE(stack->mask().contains(stack->cards().front()->geometry().center()));
  EXPECT_FALSE(stack->mask().contains(QPoint(stack->width() - 2, stack->height() - 2)));
  EXPECT_FALSE(stack->mask().contains(QPoint(2, 2)));

  // Five made small: four pills and no overflow.
  running(5, std::nullopt);
  state.setMinimized({"job:1", "job:2", "job:3", "job:4", "job:5"});
  refresh();
  EXPECT_TRUE(stack->cards().isEmpty());
  ASSERT_EQ(stack->pills().size(), 4);
  EXPECT_TRUE(stack->overflowButton()->isHidden());
  EXPECT_EQ(stack->pills().front()->label(), QString(QChar(0x2026))); // job 5 has no progress
  EXPECT_EQ(stack->pills().at(1)->label(), QStringLiteral("50 %"));
  stack->pills().front()->click();
  refresh();
  EXPECT_EQ(stack->cards().size(), 1);
  EXPECT_EQ(stack->pills().size(), 4);
}

// A screen reader hears a notice when it comes and when its words change,
// not when the stack is refreshed with the same words; each card is a
// notification (a screen reader reads out a notification that shows, an
// alert not).
TEST_F(ToastStackTest, ANoticeIsAnnouncedWhenItComesAndWhenItsWordsChange) {
  QStringList heard;
  AccessibleElement::setAnnounceProbe([&heard](QWidget *widget) {
    if (auto *card = qobject_cast<ToastCard *>(widget))
      heard << card->item().title;
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  toasts.post(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Deleted 1 item"), ToastTone::failure,
              QStringLiteral("n1"));
  refresh();
  ASSERT_EQ(stack->cards().size(), 1);
  QAccessibleInterface *card = QAccessible::queryAccessibleInterface(stack->cards().front());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->role(), QAccessible::Notification);
  EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Deleted 1 item"));
  EXPECT_EQ(heard, QStringList{QStringLiteral("Deleted 1 item")});

  refresh();
  refresh();
  EXPECT_EQ(heard.size(), 1) << "a refresh with the same words is not read again";

  toasts.post(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Deleted 2 items"), ToastTone::failure,
              QStringLiteral("n1"));
  refresh();
  EXPECT_EQ(heard, (QStringList{QStringLiteral("Deleted 1 item"), QStringLiteral("Deleted 2 items")}));
}

// A job's card is heard when it comes and when it ends, done or failed, each
// time as a new announcement that carries what the card says beyond its
// title; a pause or a resume is said where it was pressed, and the card
// reads "Paused" when it is next read; the steps of its progress are
// not announced, though its title counts them. Its bar reads by a name, with
// the value it shows.
TEST_F(ToastStackTest, AJobIsHeardWhenItComesPausesAndEndsNotAtEachStep) {
  const auto at = [](std::int64_t bytes, State state = State::running) {
    return JobSpec{.state = state, .filesDone = bytes / 100, .filesTotal = 10, .bytesDone = bytes, .bytesTotal = 1000};
  };
  struct Step {
    JobSpec spec;
    bool heard;
    std::optional<QString> description; // none: whatever the end says
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
  };
  const std::vector<Case> table = {
      {"copied to its end",
       {{at(0), true, QString()},
        {at(100), false, QString()},
        {at(200), false, QString()},
        {at(500), false, QString()},
        {at(900), false, QString()},
        {{.state = State::completed, .filesDone = 10, .filesTotal = 10, .copied = 10}, true, std::nullopt}}},
      {"paused, resumed, then failed",
       {{at(0), true, QString()},
        {at(300), false, QString()},
        {at(300, State::paused), false, QStringLiteral("Paused")},
        {at(300), false, QString()},
        {at(600), false, QString()},
        {{.state = State::failed, .filesDone = 6, .filesTotal = 10, .errorCode = 1}, true, std::nullopt}}},
  };
  int heardCount = 0;
  AccessibleElement::setAnnounceProbe([&heardCount](QWidget *widget) {
    if (qobject_cast<ToastCard *>(widget))
      ++heardCount;
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  // A screen reader hears a renamed control: a step of the copy renames
  // nothing in its card (offscreen Qt tells no listener: the names are
  // read before and after).
  const auto names = [](ToastCard *card) {
    QStringList read{card->accessibleName()};
    for (QWidget *inside : card->findChildren<QWidget *>())
      read << inside->accessibleName();
    return read;
  };
  QStringList before;
  std::uint64_t id = 10;
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    ++id;
    std::shared_ptr<TransferJob> job;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      SCOPED_TRACE(k);
      const Step &step = c.steps[k];
      heardCount = 0;
      if (!job) {
        job = makeTransfersJob(id, step.spec);
        feed.add(job);
      } else {
        job->setSnapshot(makeTransfersJob(id, step.spec)->snapshot());
      }
      refresh();
      ToastCard *card = nullptr;
      for (ToastCard *shown : stack->cards())
        if (shown->item().id == QStringLiteral("job:") + QString::number(id))
          card = shown;
      ASSERT_TRUE(card);
      EXPECT_EQ(heardCount, step.heard ? 1 : 0) << card->item().title.toStdString();
      // A pause renames the card's buttons (Resume) and is said where it was
      // pressed.
      if (!step.heard && (k == 0 || c.steps[k - 1].spec.state == step.spec.state)) {
        EXPECT_EQ(names(card), before) << card->item().title.toStdString();
      }
      before = names(card);
      QAccessibleInterface *element = QAccessible::queryAccessibleInterface(card);
      ASSERT_TRUE(element);
      if (step.description) {
        EXPECT_EQ(element->text(QAccessible::Description), *step.description);
      }
      // Each button says which card it acts on.
      for (QAbstractButton *button : card->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(card)) {
          const QString name = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
          EXPECT_TRUE(name.endsWith(QStringLiteral(", ") + card->accessibleName())) << name.toStdString();
        }
      if (card->item().progress) {
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(card->bar());
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(QAccessible::Name), card->accessibleName());
        EXPECT_FALSE(bar->text(QAccessible::Value).isEmpty());
        ASSERT_TRUE(bar->valueInterface());
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), card->bar()->value());
      }
    }
  }
}

// A job started from a sheet comes while the sheet's window goes, and a
// short one ends before its window is active again: a screen reader here
// drops what a window says then. The cards' news waits for the window and
// is heard once it is active, as the card then reads: the start of a long
// backup, only the end of a short one.
TEST_F(ToastStackTest, WhatComesWhileASheetIsUpIsHeardOnceTheWindowIsActiveAgain) {
  QStringList heard;
  AccessibleElement::setAnnounceProbe([&heard](QWidget *widget) {
    if (qobject_cast<ToastCard *>(widget))
      heard << widget->accessibleName();
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  const JobSpec running{.direction = TransferJob::Direction::backup,
                        .state = State::running,
                        .filesDone = 1,
                        .filesTotal = 48,
                        .bytesDone = 10,
                        .bytesTotal = 480};
  const JobSpec done{.direction = TransferJob::Direction::backup,
                     .state = State::completed,
                     .filesDone = 48,
                     .filesTotal = 48,
                     .copied = 48};
  struct Case {
    const char *what;
    std::vector<JobSpec> whileGoing; // the job's snapshots while the sheet goes
    QString heard;                   // its card's name, heard once
  };
  const std::vector<Case> table = {
      {"a long backup's start", {running}, QStringLiteral("Backing up 48 files")},
      {"a short backup's end", {running, done}, QString()},
  };
  std::uint64_t id = 40;
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    m_host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
    auto *sheet = new QDialog(m_host.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    heard.clear();
    ++id;
    std::shared_ptr<TransferJob> job;
    for (const JobSpec &spec : c.whileGoing) {
      if (!job) {
        job = makeTransfersJob(id, spec);
        feed.add(job);
      } else {
        job->setSnapshot(makeTransfersJob(id, spec)->snapshot());
      }
      refresh();
      if (sheet->isVisible()) {
        // Nothing is said while the sheet is up.
        EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1String(" | ")).toStdString();
        sheet->hide();
      }
    }
    refresh();
    if (!m_host->isActiveWindow()) {
      EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1String(" | ")).toStdString();
      m_host->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
    }
    // Told once the window's return has been (a turn later).
    ASSERT_TRUE(waitUntil([&heard] { return !heard.isEmpty(); }));
    settle();
    ASSERT_EQ(stack->cards().front()->item().id, QStringLiteral("job:") + QString::number(id));
    const QString expected = c.heard.isEmpty() ? stack->cards().front()->accessibleName() : c.heard;
    EXPECT_EQ(heard, QStringList{expected});
    EXPECT_TRUE(c.heard.isEmpty() || stack->cards().front()->accessibleName() == c.heard);
    // Nothing more once the window is back.
    refresh();
    EXPECT_EQ(heard.size(), 1);
    delete sheet;
  }
}

// A backup that ends while its sheet goes, with a problem or without, is
// heard when it ends: once the window is active again, after what the
// window's return says (the focus), and also when the window manager gives
// the window back late or not at all.
TEST_F(ToastStackTest, ABackupThatEndsAsItsSheetGoesIsHeardAfterTheFocusOrWithoutTheWindow) {
  const JobSpec running{.direction = TransferJob::Direction::backup,
                        .state = State::running,
                        .filesDone = 1,
                        .filesTotal = 2,
                        .bytesDone = 10,
                        .bytesTotal = 20};
  const JobSpec problem{.direction = TransferJob::Direction::backup,
                        .state = State::completed,
                        .filesDone = 2,
                        .filesTotal = 2,
                        .copied = 1,
                        .failed = 1};
  const JobSpec done{.direction = TransferJob::Direction::backup,
                     .state = State::completed,
                     .filesDone = 64,
                     .filesTotal = 64,
                     .copied = 64};
  QWidget elsewhere; // where the focus goes when the window isn't given back
  elsewhere.resize(200, 100);
  std::uint64_t id = 60;
  for (const bool comesBack : {true, false})
    for (const JobSpec &end : {problem, done}) {
      SCOPED_TRACE(comesBack ? "the window comes back" : "the window doesn't come back");
      SCOPED_TRACE(end.failed ? "with a problem" : "whole");
      m_host->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
      auto *sheet = new QDialog(m_host.get());
      sheet->setWindowModality(Qt::WindowModal);
      sheet->open();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
      test::HeardEvents heard;
      const auto job = makeTransfersJob(++id, running);
      feed.add(job);
      refresh();
      job->setSnapshot(makeTransfersJob(id, end)->snapshot());
      refresh();
      const QString ended = stack->cards().isEmpty() ? QString() : stack->cards().front()->accessibleName();
      // Not told while the sheet is up.
      EXPECT_FALSE(heard.notifications().contains(ended)) << heard.notifications().join(" | ").toStdString();
      if (!comesBack) {
        elsewhere.show();
        elsewhere.activateWindow();
      }
      sheet->hide();
      if (comesBack) {
        m_host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
      } else {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
      }
      ToastCard *card = stack->cards().isEmpty() ? nullptr : stack->cards().front();
      ASSERT_TRUE(card);
      ASSERT_EQ(card->item().id, QStringLiteral("job:") + QString::number(id));
      const QString words = card->accessibleName();
      ASSERT_TRUE(waitUntil([&] { return heard.notifications().contains(words); }))
          << heard.notifications().join(" | ").toStdString();
      settle();
      EXPECT_EQ(heard.notifications().count(words), 1) << heard.notifications().join(" | ").toStdString();
      if (comesBack) {
        // After the window's own focus, which a screen reader reads first.
        qsizetype focusAt = -1, toldAt = -1;
        for (qsizetype i = 0; i < qsizetype(heard.events().size()); ++i) {
          const test::HeardEvents::Heard &event = heard.events()[std::size_t(i)];
          if (event.type == QAccessible::Focus && focusAt < 0)
            focusAt = i;
          if (event.type == QAccessible::ObjectShow && event.name == words)
            toldAt = i;
        }
        if (focusAt >= 0)
          EXPECT_GT(toldAt, focusAt);
      }
      elsewhere.hide();
      delete sheet;
      feed.setJobs({});
      refresh();
    }
}

// Warnings stay until they are closed, and the notices come before the jobs:
// three of them hold every card. A job past them shows only in the
// overflow's count, and what its card would announce (its start, its end with
// what the card says beyond its title) is said in the window's news; its
// steps are not, nor is a job pushed there from a card it was heard on.
TEST_F(ToastStackTest, AJobPastTheCardsIsHeardWhenItComesAndEnds) {
  m_host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
  QStringList heard;
  AccessibleElement::setAnnounceProbe([&heard](QWidget *widget) {
    heard << (qobject_cast<ToastCard *>(widget) ? QStringLiteral("card: ") : QString()) + widget->accessibleName();
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  const auto warn = [this](int n) {
    toasts.post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Warning %1").arg(n),
                ToastTone::failure, QStringLiteral("w%1").arg(n));
  };
  const auto itemOf = [this](std::uint64_t id) {
    for (const ToastItem &item : toasts.items(feed.jobs()))
      if (item.id == QStringLiteral("job:") + QString::number(id))
        return item;
    return ToastItem{};
  };
  const auto at = [](std::int64_t bytes) {
    return JobSpec{.filesDone = bytes / 100, .filesTotal = 10, .bytesDone = bytes, .bytesTotal = 1000};
  };

  // Heard on its card, then pushed past the cards by three warnings.
  auto first = makeTransfersJob(61, at(100));
  feed.add(first);
  refresh();
  ASSERT_EQ(heard.size(), 1);
  heard.clear();
  for (int n = 1; n <= 3; ++n)
    warn(n);
  refresh();
  EXPECT_EQ(heard, (QStringList{QStringLiteral("card: Warning 3"), QStringLiteral("card: Warning 2"),
                                QStringLiteral("card: Warning 1")}));
  ASSERT_EQ(stack->overflowButton()->label(), QStringLiteral("+1 more"));

  struct Step {
    const char *what;
    std::uint64_t id;
    JobSpec spec;
    bool heard;
  };
  const std::vector<Step> steps = {
      {"a job comes", 62, at(0), true},
      {"a step", 62, at(300), false},
      {"another step", 62, at(800), false},
      {"the job ends", 62, {.state = State::failed, .filesDone = 8, .filesTotal = 10, .errorCode = 1}, true},
      {"the first job ends", 61, {.state = State::completed, .filesDone = 10, .filesTotal = 10, .copied = 10}, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    heard.clear();
    if (const auto job = feed.job(step.id))
      job->setSnapshot(makeTransfersJob(step.id, step.spec)->snapshot());
    else
      feed.add(makeTransfersJob(step.id, step.spec));
    refresh();
    refresh();
    EXPECT_EQ(stack->cards().size(), 3);
    if (!step.heard) {
      EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1String(" | ")).toStdString();
      continue;
    }
    const ToastItem item = itemOf(step.id);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard.front().startsWith(item.spokenTitle.isEmpty() ? item.title : item.spokenTitle))
        << heard.front().toStdString();
    if (item.tone != ToastTone::running && item.detail && !item.detail->isEmpty()) {
      EXPECT_TRUE(heard.front().endsWith(*item.detail)) << heard.front().toStdString();
    }
  }
}

// The card's Pause is renamed in place, which a screen reader doesn't read:
// what it did is said, once, and the card doesn't post itself again.
TEST_F(ToastStackTest, TheCardsPauseAndResumeAreSaidOnce) {
  running(7);
  refresh();
  ASSERT_EQ(stack->cards().size(), 1);
  ToastCard *card = stack->cards().front();
  QStringList said;
  int cardPosted = 0;
  AccessibleElement::setAnnounceProbe([&said, &cardPosted](QWidget *widget) {
    if (qobject_cast<ToastCard *>(widget))
      ++cardPosted;
    else
      said << widget->accessibleName();
  });
  const auto pauseButton = [card] {
    for (QPushButton *button : card->findChildren<QPushButton *>())
      if (button->text() == QStringLiteral("Pause") || button->text() == QStringLiteral("Resume"))
        return button;
    return static_cast<QPushButton *>(nullptr);
  };
  ASSERT_TRUE(pauseButton());
  pauseButton()->click();
  const auto job = feed.job(7);
  ASSERT_TRUE(job);
  JobSnapshot snapshot = job->snapshot();
  snapshot.state = State::paused;
  job->setSnapshot(snapshot);
  refresh();
  EXPECT_EQ(pauseButton()->text(), QStringLiteral("Resume"));
  pauseButton()->click();
  snapshot.state = State::running;
  job->setSnapshot(snapshot);
  refresh();
  EXPECT_EQ(said, (QStringList{QStringLiteral("Paused"), QStringLiteral("Resumed")}));
  EXPECT_EQ(cardPosted, 0);
}

TEST_F(ToastStackTest, FinishedCardsLeaveOrStayByTone) {
  feed.add(makeTransfersJob(1, {.state = State::completed, .copied = 1}));
  feed.add(makeTransfersJob(2, {.state = State::failed, .filesDone = 0, .filesTotal = 2}));
  refresh();
  ASSERT_EQ(stack->cards().size(), 2);
  clock.advance(std::chrono::seconds(5));
  refresh();
  EXPECT_EQ(stack->cards().size(), 2);
  clock.advance(std::chrono::seconds(1));
  refresh();
  ASSERT_EQ(stack->cards().size(), 1);
  ToastCard *failure = stack->cards().front();
  EXPECT_EQ(failure->item().id, QStringLiteral("job:2"));
  EXPECT_EQ(failure->closeButton()->help(), QStringLiteral("Close"));
  clock.advance(std::chrono::minutes(5));
  refresh();
  ASSERT_EQ(stack->cards().size(), 1);
  failure->closeButton()->click();
  refresh();
  EXPECT_TRUE(stack->cards().isEmpty());
  clock.advance(std::chrono::seconds(1));
  refresh();
  EXPECT_TRUE(stack->cards().isEmpty());
}

// A notice about files (one that no application opens) shows them in the
// file manager; a plain notice has no button.
TEST_F(ToastStackTest, ANoticeAboutFilesShowsThemInTheFileManager) {
  FakeReveal reveal;
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/open-1-x/clip.mp4"));
  toasts.post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Couldn't copy"), ToastTone::failure);
  toasts.postRevealing(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("clip.mp4 didn't open"),
                       ToastTone::failure, {file});
  refresh();
  ASSERT_EQ(stack->cards().size(), 2);
  ToastCard *files = stack->cards().front();
  EXPECT_TRUE(stack->cards().at(1)->showButton()->isHidden());
  ASSERT_FALSE(files->showButton()->isHidden());
  EXPECT_EQ(files->showButton()->text(), QStringLiteral("Show in File Manager"));
  files->showButton()->click();
  ASSERT_EQ(reveal.shown.size(), 1u);
  EXPECT_EQ(reveal.shown[0], QList<QUrl>{file});
}

TEST_F(ToastStackTest, ClosingARunningCardMakesItAPillAndNoticesGoForGood) {
  running(7, 0.42);
  toasts.post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Couldn't copy"), ToastTone::failure,
              QStringLiteral("n1"));
  refresh();
  ASSERT_EQ(stack->cards().size(), 2);
  ToastCard *notice = stack->cards().front();
  EXPECT_EQ(notice->item().id, QStringLiteral("notice:n1"));
  ToastCard *job = stack->cards().at(1);
  EXPECT_EQ(job->closeButton()->help(), QStringLiteral("Make small; it stays until the copy is done"));
  EXPECT_FALSE(job->pauseButton()->isHidden());
  EXPECT_EQ(job->pauseButton()->text(), QStringLiteral("Pause"));
  job->cancelButton()->click();
  // Running: its show button opens the popover.
  ASSERT_FALSE(job->showButton()->isHidden());
  job->showButton()->click();
  EXPECT_TRUE(model->showTransfers());
  EXPECT_EQ(feed.calls, QStringList{"cancel 7"});
  job->closeButton()->click();
  notice->closeButton()->click();
  refresh();
  EXPECT_TRUE(stack->cards().isEmpty());
  EXPECT_TRUE(toasts.notices().isEmpty());
  ASSERT_EQ(stack->pills().size(), 1);
  EXPECT_EQ(stack->pills().front()->label(), QStringLiteral("42 %"));
  // The pill is painted: its place in the window differs from the bare
  // window somewhere.
  ToastPill *pill = stack->pills().front();
  const QImage corner = m_host->grab().toImage();
  ASSERT_FALSE(corner.isNull());
  const qreal ratio = corner.devicePixelRatio();
  const QRect place(pill->mapTo(m_host.get(), QPoint(0, 0)) * ratio, pill->size() * ratio);
  ASSERT_TRUE(corner.rect().contains(place));
  const QRgb bare = corner.pixel(0, 0);
  bool painted = false;
  for (int y = place.top(); y <= place.bottom() && !painted; ++y)
    for (int x = place.left(); x <= place.right() && !painted; ++x)
      painted = corner.pixel(x, y) != bare;
  EXPECT_TRUE(painted);
}

TEST_F(ToastStackTest, WithMotionCardsSlideInAndOut) {
  still.set(false);
  feed.add(makeTransfersJob(1, {.state = State::completed, .copied = 1}));
  refresh();
  ASSERT_EQ(stack->cards().size(), 1);
  ToastCard *card = stack->cards().front();
  EXPECT_GT(card->slide(), 0.0); // it enters from the trailing edge
  ASSERT_TRUE(waitUntil([&] { return card->slide() == 0.0; }));
  QPointer<ToastCard> leaving(card);
  clock.advance(std::chrono::seconds(6));
  refresh();
  EXPECT_TRUE(stack->cards().isEmpty());
  ASSERT_TRUE(leaving);
  ASSERT_TRUE(waitUntil([&] { return leaving.isNull(); }));
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// A card that goes with the keyboard in it hands it on: to its pill when it
// was made small, else to the next card, else to the window's content.
TEST_F(ToastStackTest, TheKeyboardStaysNearWhenAFocusedCardGoes) {
  running(7, 0.42);
  toasts.post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Nothing copied"), ToastTone::failure,
              QStringLiteral("n1"));
  refresh();
  ASSERT_EQ(stack->cards().size(), 2);
  m_host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
  int left = 0;
  QObject::connect(stack, &ToastStack::focusLeft, stack, [&left] { ++left; });

  // The running card made small: its pill has the keyboard.
  ToastCard *job = stack->cards().at(1);
  job->closeButton()->setFocus();
  QTest::keyClick(job->closeButton(), Qt::Key_Space);
  refresh();
  ASSERT_EQ(stack->pills().size(), 1);
  EXPECT_EQ(QApplication::focusWidget(), stack->pills().front());

  // The notice closed: nothing in the stack is left to take it but the
  // pill, which is no card: the window's content takes it.
  ToastCard *notice = stack->cards().front();
  notice->closeButton()->setFocus();
  QTest::keyClick(notice->closeButton(), Qt::Key_Space);
  refresh();
  EXPECT_EQ(left, 1);
}

TEST_F(ToastStackTest, TheCloseButtonOfARunningCardNamesItsWork) {
  std::uint64_t id = 9;
  for (const auto &[direction, help] : {
           std::pair{TransferJob::Direction::toComputer, "Make small; it stays until the copy is done"},
           std::pair{TransferJob::Direction::importNew, "Make small; it stays until the import is done"},
       }) {
    feed.add(makeTransfersJob(id++, JobSpec{.direction = direction, .state = State::running}));
    refresh();
    ASSERT_FALSE(stack->cards().isEmpty());
    EXPECT_EQ(stack->cards().front()->closeButton()->help(), QString::fromUtf8(help));
  }
}

} // namespace
} // namespace vantorell::testing
