// A search as a screen reader user meets it: the outcome (the results and
// where they were looked for, the search running, nothing found) is told once
// the typing pauses; Return or Down in the field puts the focus on the
// results, named with their scope, and tells the first one, also the one
// result already current and the results of a whole-phone search that
// arrive after the key, each saying where it is; Ctrl+F reaches the field from behind the toolbar's
// overflow button. Offscreen no bridge listens: what a screen reader would
// hear is read where the application tells it.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "views/browser/BrowserWindowSupport.h"
#include "views/browser/ContentHeader.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/files/ActionsButton.h"
#include "views/transfers/BackUpButton.h"
#include "views/transfers/BrowserToolbar.h"

#include "support/HeardEvents.h"
#include "support/Wait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class SearchReadTest : public BrowserWindowTest {
protected:
  static inline const QByteArray kSearchFixture =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
      R"({"path":"Movies/Lisbon trip.mp4","size":10},)"
      R"({"path":"Movies/Porto.mp4","size":10},)"
      R"({"path":"Documents/Lisbon notes.txt","size":10},)"
      R"({"path":"zeta.txt","size":10}]})";

  void SetUp() override {
    BrowserWindowTest::SetUp();
    AccessibleElement::setAnnounceProbe([this](QWidget *widget) { told << widget->accessibleName(); });
    AccessibleElement::setTellProbe([this](QAccessibleEvent &event) {
      if (event.type() == QAccessible::Focus)
        if (QAccessibleInterface *item = event.accessibleInterface()) {
          focused << item->text(QAccessible::Name);
          where << item->text(QAccessible::Description);
        }
    });
  }
  void TearDown() override {
    AccessibleElement::setAnnounceProbe({});
    AccessibleElement::setTellProbe({});
    BrowserWindowTest::TearDown();
  }

  BrowserWindow *activeWindow(ViewMode mode) {
    BrowserWindow *window = openWindow([mode](BrowserModel &model) { model.setViewMode(mode); });
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
      ADD_FAILURE() << "the window did not become active";
    settle();
    return window;
  }
  static bool holds(const QWidget *widget) {
    const QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus));
  }

  QStringList told;    // announcements, by the name of what tells them
  QStringList focused; // the items told to have the focus
  QStringList where;   // and where each one is, as its description says
};

// Typed into the field, in each scope and view: the outcome is told once,
// and Return (or Down) puts the focus on the results, named with their scope,
// with the first one told.
TEST_F(SearchReadTest, TheOutcomeIsToldAndTheKeyLandsOnTheFirstResult) {
  startReady(kSearchFixture);
  struct Case {
    const char *what;
    ViewMode mode;
    bool wholePhone;
    const char *query;
    int key;
    QString outcome;
    QString results; // the file view's name; empty: no results to land on
    QString first;
    QString firstWhere = {};
  };
  const std::vector<Case> cases = {
      {"one result in its own folder, icons", ViewMode::icons, false, "Lisbon", Qt::Key_Return, "1 result in Movies",
       "Search results in Movies", "Lisbon trip.mp4"},
      {"one result in its own folder, list", ViewMode::list, false, "Lisbon", Qt::Key_Return, "1 result in Movies",
       "Search results in Movies", "Lisbon trip.mp4"},
      {"two results in the folder, Down", ViewMode::list, false, "mp4", Qt::Key_Down, "2 results in Movies",
       "Search results in Movies", "Lisbon trip.mp4"},
      {"nothing found", ViewMode::list, false, "Madrid", Qt::Key_Return,
       "No files named “Madrid”. Searching the folder “Movies”.", "", ""},
      {"the whole phone, the key before the results", ViewMode::list, true, "Lisbon", Qt::Key_Down,
       "2 results on Test Phone", "Search results on Test Phone", "Lisbon notes.txt", "In Documents"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BrowserWindow *window = activeWindow(c.mode);
    BrowserModel &model = window->model();
    model.go(Location::folder(center->phone()->storages.front().id, QStringLiteral("/Movies")), true);
    ASSERT_TRUE(waitUntil([&] { return model.rows().entries().size() == 2; }));
    if (c.wholePhone)
      model.search().searchWhole(true);
    told.clear();
    focused.clear();
    where.clear();

    QLineEdit *field = window->searchField();
    window->focusSearch();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QString::fromUtf8(c.query));
    // The whole phone's key comes before its answer.
    QTest::keyClick(field, Qt::Key(c.key));
    if (c.wholePhone) {
      settle();
      clock.advance(PhoneSearch::kSearchDelay);
    }
    ASSERT_TRUE(waitUntil([&] { return told.contains(c.outcome); })) << told.join(QLatin1String(" | ")).toStdString();
    settle();
    // Told once, as it ends: not each letter's count.
    EXPECT_EQ(told.back(), c.outcome);
    EXPECT_EQ(told.count(c.outcome), 1) << told.join(QLatin1String(" | ")).toStdString();
    if (!c.wholePhone) {
      EXPECT_EQ(told.size(), 1) << told.join(QLatin1String(" | ")).toStdString();
    }
    if (c.results.isEmpty()) {
      // The focus leaves the field for the file area, which reads what it
      // found and where it looked.
      QWidget *focus = QApplication::focusWidget();
      ASSERT_TRUE(focus);
      EXPECT_NE(focus, field);
      EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name), c.outcome);
      delete window;
      settle();
      continue;
    }
    QWidget *files = window->content()->fileView();
    ASSERT_TRUE(waitUntil([&] { return holds(files) && !focused.isEmpty(); }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(files)->text(QAccessible::Name), c.results);
    EXPECT_EQ(focused.back(), c.first) << focused.join(QLatin1String(" | ")).toStdString();
    // A tile's description goes on with its facts after where it was found.
    if (c.firstWhere.isEmpty())
      EXPECT_FALSE(where.back().startsWith(QStringLiteral("In "))) << where.back().toStdString();
    else
      EXPECT_TRUE(where.back().startsWith(c.firstWhere)) << where.back().toStdString();
    auto *items = qobject_cast<QAbstractItemView *>(files);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->currentIndex().row(), 0);
    delete window;
    settle();
  }
}

// The scope on the whole phone before a word is typed: the field says what
// it searches, and the count found is told once the phone has answered,
// with no key pressed after the typing.
TEST_F(SearchReadTest, TypedWithTheWholePhoneChosenTheCountIsTold) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  BrowserModel &model = window->model();
  model.go(Location::folder(center->phone()->storages.front().id, QStringLiteral("/Movies")), true);
  ASSERT_TRUE(waitUntil([&] { return model.rows().entries().size() == 2; }));
  QLineEdit *field = window->searchField();
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Search this folder"));
  model.search().searchWhole(true);
  settle();
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Search the whole phone"));
  window->focusSearch();
  told.clear();
  QTest::keyClicks(field, QStringLiteral("Lisbon"));
  settle();
  clock.advance(PhoneSearch::kSearchDelay);
  ASSERT_TRUE(waitUntil([&] { return told.contains(QStringLiteral("2 results on Test Phone")); }))
      << told.join(QLatin1String(" | ")).toStdString();
  settle();
  EXPECT_EQ(told.back(), QStringLiteral("2 results on Test Phone"));
  EXPECT_TRUE(field->hasFocus());
  model.search().searchWhole(false);
  settle();
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Search this folder"));
}

// A second whole-phone search that finds as many as the first is told too:
// a screen reader user hears that this search has answered, not only that
// the count changed.
TEST_F(SearchReadTest, AnotherWholePhoneSearchWithTheSameCountIsToldAgain) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  BrowserModel &model = window->model();
  model.go(Location::folder(center->phone()->storages.front().id, QStringLiteral("/Movies")), true);
  ASSERT_TRUE(waitUntil([&] { return model.rows().entries().size() == 2; }));
  model.search().searchWhole(true);
  settle();
  window->focusSearch();
  QLineEdit *field = window->searchField();
  test::HeardEvents heard;
  const QString two = QStringLiteral("2 results on Test Phone");
  QTest::keyClicks(field, QStringLiteral("Lisbon"));
  settle();
  clock.advance(PhoneSearch::kSearchDelay);
  ASSERT_TRUE(waitUntil([&] { return heard.notifications().contains(two); }))
      << heard.notifications().join(QLatin1String(" | ")).toStdString();
  settle();
  const qsizetype before = heard.notifications().count(two);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("mp4"));
  settle();
  clock.advance(PhoneSearch::kSearchDelay);
  ASSERT_TRUE(waitUntil([&] { return heard.notifications().count(two) > before; }))
      << heard.notifications().join(QLatin1String(" | ")).toStdString();
  settle();
  EXPECT_EQ(heard.notifications().back(), two);
}

// At a small window the field lies behind the toolbar's "»": Ctrl+F brings
// it out with the focus, and Return searches instead of opening the
// selected folder; the field goes back once the focus leaves it.
// The scope turned to the whole phone after the text, as from its segment:
// nothing is said to be missing before the phone has answered, and the count
// it found is said once known.
TEST_F(SearchReadTest, TheWholePhoneTellsItsCountNotNothingFoundBeforeItAnswers) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  BrowserModel &model = window->model();
  model.go(Location::folder(center->phone()->storages.front().id, QStringLiteral("/Movies")), true);
  ASSERT_TRUE(waitUntil([&] { return model.rows().entries().size() == 2; }));
  window->focusSearch();
  QTest::keyClicks(window->searchField(), QStringLiteral("notes"));
  const QString none = QStringLiteral("No files named “notes”. Searching the folder “Movies”.");
  ASSERT_TRUE(waitUntil([&] { return told.contains(none); })) << told.join(QLatin1String(" | ")).toStdString();
  told.clear();

  model.search().searchWhole(true);
  settle();
  // Longer than the typing pause after which an outcome is told: the
  // search still waits for its own delay.
  QTest::qWait(900);
  for (const QString &said : told)
    EXPECT_FALSE(said.startsWith(QStringLiteral("No files named"))) << said.toStdString();
  clock.advance(PhoneSearch::kSearchDelay);
  ASSERT_TRUE(waitUntil([&] { return told.contains(QStringLiteral("1 result on Test Phone")); }))
      << told.join(QLatin1String(" | ")).toStdString();
  settle();
  EXPECT_EQ(told.back(), QStringLiteral("1 result on Test Phone"));
  for (const QString &said : told)
    EXPECT_FALSE(said.startsWith(QStringLiteral("No files named"))) << said.toStdString();
}

TEST_F(SearchReadTest, CtrlFReachesTheFieldBehindTheOverflowButton) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  window->setMinimumSize(0, 0);
  window->content()->setMinimumSize(0, 0);
  window->resize(520, 480);
  // Wider than the narrowest window's toolbar holds, even with its buttons
  // as symbols alone.
  window->searchField()->setMinimumWidth(520);
  settle();
  settle();
  QLineEdit *field = window->searchField();
  ASSERT_FALSE(field->isVisible()) << "the field fits: the window is not small enough";
  const std::optional<Location> before = window->model().location();
  QWidget *files = window->content()->fileView();
  ASSERT_TRUE(waitUntil([&] { return holds(files); }));
  QTest::keyClick(files, Qt::Key_Down); // a folder is selected

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(field->isVisible());
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClicks(field, QStringLiteral("zeta"));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(window->model().arrangement().query(), QStringLiteral("zeta"));
  EXPECT_EQ(window->model().location(), before);
  EXPECT_TRUE(holds(files));
  EXPECT_TRUE(waitUntil([&] { return !field->isVisible(); }));
}

// The keys that hand the keyboard back to the files (a view switched with
// Ctrl+1, Ctrl+2 or Ctrl+3, Escape in the field) say the item they come back
// to, in every view, as a screen reader hears an item the keys land on.
TEST_F(SearchReadTest, ViewKeysAndEscapeSayTheCurrentItem) {
  startReady(kSearchFixture);
  const struct {
    ViewMode from;
    Qt::Key key;
  } switches[] = {{ViewMode::list, Qt::Key_1},  {ViewMode::list, Qt::Key_3},    {ViewMode::icons, Qt::Key_2},
                  {ViewMode::icons, Qt::Key_3}, {ViewMode::columns, Qt::Key_1}, {ViewMode::columns, Qt::Key_2}};
  const auto porto = [](BrowserModel &model) {
    for (const Entry &entry : model.rows().entries())
      if (entry.name == QStringLiteral("Porto.mp4"))
        return entry.id();
    ADD_FAILURE() << "no Porto.mp4";
    return std::uint64_t{0};
  };
  const auto open = [&](ViewMode mode) {
    BrowserWindow *window = activeWindow(mode);
    BrowserModel &model = window->model();
    model.go(Location::folder(center->phone()->storages.front().id, QStringLiteral("/Movies")), true);
    if (!waitUntil([&] { return model.rows().entries().size() == 2; }))
      ADD_FAILURE() << "Movies did not load";
    model.selection().setIds({porto(model)});
    settle();
    window->content()->focusFiles();
    settle();
    return window;
  };
  for (const auto &c : switches) {
    SCOPED_TRACE(QStringLiteral("from %1, Ctrl+%2").arg(int(c.from)).arg(QChar(c.key)).toStdString());
    BrowserWindow *window = open(c.from);
    ASSERT_TRUE(holds(window->content()->fileView()));
    focused.clear();
    QTest::keyClick(QApplication::focusWidget(), c.key, Qt::ControlModifier);
    (void)QTest::qWaitFor([&] { return holds(window->content()->fileView()) && !focused.isEmpty(); }, 3000);
    settle();
    EXPECT_EQ(focused.isEmpty() ? QStringLiteral("(nothing)") : focused.back(), QStringLiteral("Porto.mp4"))
        << focused.join(QLatin1String(" | ")).toStdString();
    delete window;
    settle();
  }
  for (const ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    SCOPED_TRACE(int(mode));
    BrowserWindow *window = open(mode);
    window->focusSearch();
    QTest::keyClicks(window->searchField(), QStringLiteral("o"));
    settle();
    focused.clear();
    QTest::keyClick(window->searchField(), Qt::Key_Escape);
    (void)QTest::qWaitFor([&] { return holds(window->content()->fileView()) && !focused.isEmpty(); }, 3000);
    settle();
    EXPECT_EQ(focused.isEmpty() ? QStringLiteral("(nothing)") : focused.back(), QStringLiteral("Porto.mp4"))
        << focused.join(QLatin1String(" | ")).toStdString();
    delete window;
    settle();
  }
}

// While a search is typed, Tab goes from the field to where it looks (the
// folder, then the whole phone), whichever is on, and Shift+Tab comes back
// to the field.
TEST_F(SearchReadTest, TabFromTheFieldReachesTheScope) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  window->focusSearch();
  QLineEdit *field = window->searchField();
  QTest::keyClicks(field, QStringLiteral("Lisbon"));
  settle();
  auto *header = window->content()->findChild<ContentHeader *>();
  ASSERT_TRUE(header);
  ASSERT_TRUE(header->scopeFolder()->isVisible());
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    window->model().search().searchWhole(whole);
    settle();
    window->focusSearch();
    BarSegment *on = header->scopeFolder();
    BarSegment *other = header->scopeWhole();
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_TRUE(on->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                : "none");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_TRUE(other->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(on->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(field->hasFocus());
  }
}

// A screen of 800 by 600 at a scale of 1.5: the toolbar's labelled buttons
// show their symbols alone and the field keeps its place, reached by Tab and
// by Ctrl+F, which a screen reader hears as the field taking the focus (no
// caret moved before it, which would make it take the field as read); the
// scope goes above the sort menu and the actions button, not over them.
TEST_F(SearchReadTest, AtScaleOneAndAHalfOn800By600TheFieldAndTheScopeKeepTheirPlaces) {
  startReady(kSearchFixture);
  BrowserWindow *window = activeWindow(ViewMode::list);
  window->setMinimumSize(0, 0);
  window->content()->setMinimumSize(0, 0);
  window->resize(533, 400);
  settle();
  QLineEdit *field = window->searchField();
  BrowserToolbar *items = window->toolbarItems();
  EXPECT_TRUE(items->compact());
  EXPECT_TRUE(field->isVisible());
  auto *more = window->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(!more || !more->isVisible());
  EXPECT_LE(items->newFolderButton()->width(), 60);

  // Tab from the last button before it.
  items->backUpButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(items->backUpButton(), Qt::Key_Tab);
  EXPECT_TRUE(field->hasFocus());

  QWidget *files = window->content()->fileView();
  files->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(holds(files));
  // What the field tells a screen reader as the focus comes, in order (the
  // bridge reads its caret and selection from these signals).
  QStringList heard;
  const QMetaObject::Connection caret =
      QObject::connect(field, &QLineEdit::cursorPositionChanged, field, [&heard] { heard << "caret"; });
  const QMetaObject::Connection selection =
      QObject::connect(field, &QLineEdit::selectionChanged, field, [&heard] { heard << "selection"; });
  const QMetaObject::Connection focus =
      QObject::connect(qApp, &QApplication::focusChanged, field, [&heard, field](QWidget *, QWidget *now) {
        if (now == field)
          heard << "focus";
      });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  settle();
  for (const QMetaObject::Connection &connection : {caret, selection, focus})
    QObject::disconnect(connection);
  ASSERT_TRUE(field->hasFocus());
  EXPECT_EQ(heard.join(QLatin1Char(' ')).toStdString(), "focus");

  QTest::keyClicks(field, QStringLiteral("Lis"));
  settle();
  ContentHeader *header = window->findChild<ContentHeader *>();
  ASSERT_TRUE(header);
  ASSERT_TRUE(header->scopePill()->isVisible());
  EXPECT_TRUE(header->pillAbove());
  const QRect scope(header->scopePill()->mapTo(header, QPoint()), header->scopePill()->size());
  for (QWidget *other : std::initializer_list<QWidget *>{header->sortSegment(), header->actionsButton()}) {
    const QRect shown(other->mapTo(header, QPoint()), other->size());
    EXPECT_FALSE(scope.intersects(shown)) << other->metaObject()->className();
    EXPECT_TRUE(header->rect().contains(shown)) << other->metaObject()->className();
  }
  EXPECT_TRUE(header->rect().contains(scope));
}

} // namespace
} // namespace vantorell::testing
