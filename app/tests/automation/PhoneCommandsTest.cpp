// The phone, browsing and inspection commands on one window's model over the
// simulated phone: their effects, their bounds, and a model that goes away
// while a command waits.
#include "automation/PhoneCommands.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

#include "PhoneCommandsSupport.h"

#include "views/browser/SidebarView.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <limits>

using namespace vantorell;
using namespace std::chrono_literals;

namespace vantorell::testing {
namespace {

// Five files of different sizes in one folder, and a folder beside them.
const QByteArray kPhoneCommandsFixture =
    R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
    R"({"path":"Box/c.jpg","size":30},{"path":"Box/a.jpg","size":50},{"path":"Box/e.txt","size":10},)"
    R"({"path":"Box/b.jpg","size":20},{"path":"Box/d.txt","size":40},{"path":"Box/Inner/x.txt","size":1}]})";

// Each test builds its own window on the simulated phone, sends script lines through `command`,
// then looks at the model, the phone's state or the `printed` lines. `command` answers fake time,
// so the exact durations compared here are the pauses of the commands themselves and don't depend
// on the speed of the machine.
class PhoneCommandsTest : public AutomationRunTest {
protected:
  // The window in the folder of the five files.
  void openBox() {
    // The folder is reached with `go` itself, which returns only once the listing has loaded, so a
    // test can select or sort by name right after this helper.
    openFront(kPhoneCommandsFixture);
    command(QStringLiteral("go"), QStringLiteral("/Box"));
    ASSERT_EQ(model->location(), folder(QStringLiteral("/Box")));
  }
  // Names come in the order of the rows, after sort and query, and the tests compare whole lists,
  // so a wrong order fails as well as a wrong set.
  QStringList visibleNames() const { return namesOf(model->rows().entries()); }
  QStringList selectedNames() const { return namesOf(model->selection().selectedEntries()); }
};

TEST_F(PhoneCommandsTest, GoTakesShortcutsAndPathsOnTheFirstStorage) {
  openFront(kPhoneCommandsFixture);
  command(QStringLiteral("go"), QStringLiteral("/Box"));
  EXPECT_EQ(model->location(), folder(QStringLiteral("/Box")));
  EXPECT_FALSE(model->listing().loading()) << "go waits for the listing";
  EXPECT_TRUE(listsAll((*model->rows().items()), {"a.jpg", "Inner"}));
  // `go` without an argument leads to the root of the storage, not back to where the window was.
  command(QStringLiteral("go"));
  EXPECT_EQ(model->location(), folder(QStringLiteral("/")));
  command(QStringLiteral("go"), QStringLiteral("photos"));
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::photos));
  command(QStringLiteral("go"), QStringLiteral("Box"));
  EXPECT_EQ(model->location()->path(), QStringLiteral("Box")) << "the path goes on unchanged";
  // Four lines have moved the window so far: /Box, the root, photos and Box. Each left the place
  // before it on the back list, the first one the place the window opened in.
  EXPECT_EQ(model->backList().size(), 4u) << "each go is remembered";

  // Without an open phone only the shortcuts remain.
  command(QStringLiteral("disconnect"));
  EXPECT_TRUE(center->state().is(PhoneState::Kind::closed));
  const std::optional<Location> before = model->location();
  // A path needs an open phone: with the phone closed the line still counts as a phone command and
  // ends, but the location stays as it was. A shortcut is taken even then.
  command(QStringLiteral("go"), QStringLiteral("/Box"));
  EXPECT_EQ(model->location(), before);
  command(QStringLiteral("go"), QStringLiteral("documents"));
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::documents));

  EXPECT_EQ(command(QStringLiteral("connect")), 1000ms);
  EXPECT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
}

TEST_F(PhoneCommandsTest, ViewQueryFilterAndSortSetTheWindow) {
  openBox();
  command(QStringLiteral("view"), QStringLiteral("list"));
  EXPECT_EQ(model->viewMode(), ViewMode::list);
  // The mode before this line is `list`, so ending on icons shows that an unknown word resets the
  // mode instead of leaving it alone. Case counts, which makes "List" unknown.
  command(QStringLiteral("view"), QStringLiteral("List"));
  EXPECT_EQ(model->viewMode(), ViewMode::icons) << "an unknown mode is the icons";

  // Key and direction are read apart. With "desc" alone, or after an unknown key as in "bogus
  // desc", the names run backwards; extra blanks change nothing. By size downwards the files go a
  // (50), d (40), c (30), b (20), e (10). The folder Inner stays first in each row of the table,
  // whatever the direction.
  const struct {
    const char *argument;
    QStringList order;
  } sorts[] = {
      {"size desc", {"Inner", "a.jpg", "d.txt", "c.jpg", "b.jpg", "e.txt"}},
      {"size", {"Inner", "e.txt", "b.jpg", "c.jpg", "d.txt", "a.jpg"}},
      {"desc", {"Inner", "e.txt", "d.txt", "c.jpg", "b.jpg", "a.jpg"}},
      {"", {"Inner", "a.jpg", "b.jpg", "c.jpg", "d.txt", "e.txt"}},
      {"  size   desc ", {"Inner", "a.jpg", "d.txt", "c.jpg", "b.jpg", "e.txt"}},
      {"bogus desc", {"Inner", "e.txt", "d.txt", "c.jpg", "b.jpg", "a.jpg"}},
  };
  for (const auto &sort : sorts) {
    command(QStringLiteral("sort"), QString::fromUtf8(sort.argument));
    EXPECT_EQ(visibleNames(), sort.order) << sort.argument;
  }

  command(QStringLiteral("query"), QStringLiteral(".txt"));
  // The last sort, "bogus desc", is still in force, hence e.txt before d.txt. Inner/x.txt matches
  // the text too, but a query looks only at the open folder until the whole phone is searched.
  EXPECT_EQ(visibleNames(), (QStringList{"e.txt", "d.txt"}));
  command(QStringLiteral("query"));
  EXPECT_EQ(visibleNames().size(), 6);

  command(QStringLiteral("filter"), QStringLiteral("new"));
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::new_);
  command(QStringLiteral("filter"), QStringLiteral("New"));
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::all);
  // The filter is set to new again first; otherwise the next line would find it at `all` already
  // and prove nothing about a missing argument.
  command(QStringLiteral("filter"), QStringLiteral("new"));
  command(QStringLiteral("filter"));
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::all);
}

TEST_F(PhoneCommandsTest, SelectTakesACountOrAName) {
  openBox();
  // A whole number takes that many rows from the top: "2" gives Inner and a.jpg, "99" stops at the
  // six there are, and zero or less gives none. Hexadecimal floating point is read too, so "0x1p1"
  // is 1 × 2 = 2. What is neither a whole number nor an exact name, such as "1.5", "nan" or
  // "C.jpg", selects nothing.
  const struct {
    const char *argument;
    QStringList selected;
  } cases[] = {
      {"2", {"Inner", "a.jpg"}},
      {"0", {}},
      {"-3", {}},
      {"99", {"Inner", "a.jpg", "b.jpg", "c.jpg", "d.txt", "e.txt"}},
      {"1e400", {}},
      {"0x1p1", {"Inner", "a.jpg"}},
      {"1.5", {}},
      {"nan", {}},
      {"c.jpg", {"c.jpg"}},
      {"C.jpg", {}},
      {" c.jpg", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    // Each case starts with c.jpg selected, so an expected empty list shows that the line cleared
    // the old selection and did not merely fail to add to it.
    command(QStringLiteral("select"), QStringLiteral("c.jpg"));
    command(QStringLiteral("select"), QString::fromUtf8(c.argument));
    EXPECT_EQ(selectedNames(), c.selected) << c.argument;
  }
}

TEST_F(PhoneCommandsTest, NamesMatchUnderCanonicalEquivalence) {
  openFront(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
            R"({"path":"Box/caf\u00e9.jpg","size":1},{"path":"Box/other.jpg","size":1}]})");
  command(QStringLiteral("go"), QStringLiteral("/Box"));
  command(QStringLiteral("select"), QStringLiteral("cafe\u0301.jpg"));
  EXPECT_EQ(selectedNames(), (QStringList{QStringLiteral("caf\u00e9.jpg")}));
  command(QStringLiteral("rename"), QStringLiteral("cafe\u0301.jpg"));
  ASSERT_TRUE(model->edits().renaming());
}

TEST_F(PhoneCommandsTest, RenameStartsOnTheNamedOrTheFirstSelectedEntry) {
  openBox();
  // Both returns spell out the optional type because a lambda's return type is deduced and must be
  // the same in each. It also compares directly with `renaming()`, which is empty while no rename
  // is under way.
  const auto idOf = [&](const QString &name) {
    for (const Entry &entry : model->rows().entries())
      if (entry.name == name)
        return std::optional<std::uint64_t>(entry.id());
    return std::optional<std::uint64_t>();
  };
  EXPECT_EQ(command(QStringLiteral("rename"), QStringLiteral("zzz")), 500ms);
  EXPECT_EQ(model->edits().renaming(), std::nullopt) << "no name and no selection";

  command(QStringLiteral("rename"), QStringLiteral("d.txt"));
  EXPECT_EQ(model->edits().renaming(), idOf(QStringLiteral("d.txt")));
  // Three rows from the top are Inner, a.jpg and b.jpg, so a rename without a name starts on
  // Inner. It takes the place of the rename of d.txt that is still under way.
  command(QStringLiteral("select"), QStringLiteral("3"));
  command(QStringLiteral("rename"));
  EXPECT_EQ(model->edits().renaming(), idOf(QStringLiteral("Inner")));
}

TEST_F(PhoneCommandsTest, TypeRenameTypesIntoTheFocusedFieldAndChecksTheName) {
  openBox();
  // The model draws nothing itself, so a bare window with one line edit stands in for the name
  // field. `focusWidget()` answers which child holds the focus within this window, whether or not
  // the window is the active one.
  QWidget window;
  window.setObjectName(QStringLiteral("browser-test"));
  auto *layout = new QVBoxLayout(&window);
  auto *field = new QLineEdit(QStringLiteral("a.jpg"), &window);
  layout->addWidget(field);
  window.show();
  field->setFocus();
  ASSERT_EQ(window.focusWidget(), field);

  // Without a rename under way nothing is typed.
  EXPECT_EQ(command(QStringLiteral("type-rename"), QStringLiteral("b.jpg")), 300ms);
  EXPECT_EQ(field->text(), QStringLiteral("a.jpg"));

  command(QStringLiteral("rename"), QStringLiteral("a.jpg"));
  command(QStringLiteral("type-rename"), QStringLiteral("b.jpg"));
  EXPECT_EQ(field->text(), QStringLiteral("b.jpg"));
  EXPECT_TRUE(model->edits().renameProblem()) << "b.jpg is taken";
  command(QStringLiteral("type-rename"), QStringLiteral("f.jpg"));
  EXPECT_EQ(model->edits().renameProblem(), std::nullopt);
  // An empty argument is typed as well: it empties the field, and the check answers with its own
  // message. The rename stays open through all of these lines, since typing alone never ends it.
  command(QStringLiteral("type-rename"));
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(model->edits().renameProblem(), QStringLiteral("Enter a name"));
  EXPECT_TRUE(model->edits().renaming()) << "the rename is not committed";

  // Focus elsewhere than a text field: nothing is typed.
  auto *other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(other);
  other->show();
  other->setFocus();
  command(QStringLiteral("type-rename"), QStringLiteral("g.jpg"));
  // The field was already empty, so it would read g.jpg had the text gone to it in spite of the
  // moved focus.
  EXPECT_EQ(field->text(), QString());
}

TEST_F(PhoneCommandsTest, WaitStateWaitsAtMostFiftyPolls) {
  openFront();
  // A state that is already there costs only the closing pause of 0.4 s. One that never comes
  // costs 50 polls of 0.2 s before it: 10 s + 0.4 s = 10.4 s.
  EXPECT_EQ(command(QStringLiteral("wait-state"), QStringLiteral("ready")), 400ms);
  EXPECT_EQ(command(QStringLiteral("wait-state"), QStringLiteral("locked")), 10400ms) << "never comes";

  // A state that comes during the wait ends the wait at the next poll.
  QCoro::Task<bool> waiting = automation::phoneCommand(line(QStringLiteral("wait-state"), QStringLiteral("locked")));
  bool locked = false;
  int steps = 0;
  // The callback runs after each step of 10 ms, so its 90th call is at 0.9 s, between the polls at
  // 0.8 s and 1.0 s. It waits there until the phone reports the lock while the fake clock stands
  // still, so the poll at 1.0 s is sure to see it, and the total is 1.0 s + 0.4 s.
  const std::chrono::milliseconds took = finishTimed(waiting, [&] {
    // Mid-pause, at 0.9 s.
    if (++steps == 90) {
      mock(R"({"cmd":"lock"})");
      locked = waitUntil([&] { return center->state().is(PhoneState::Kind::locked); });
    }
  });
  EXPECT_TRUE(locked);
  EXPECT_EQ(took, 1400ms) << "seen at the poll at 1.0 s, then 0.4 s";

  // Endless or huge pauses last a day.
  for (const char *endless : {"inf", "1e400", "1e12"}) {
    QCoro::Task<bool> wait = automation::phoneCommand(line(QStringLiteral("wait"), QString::fromUtf8(endless)));
    // The two advances lie on either side of the limit: 10 ms short of a day the command must
    // still wait, and the last 10 ms must end it. The event loop is turned after each so that a
    // command that was woken can finish before it is checked.
    clock.advance(24h - 10ms);
    settle();
    EXPECT_FALSE(wait.isReady()) << endless;
    clock.advance(10ms);
    settle();
    EXPECT_TRUE(wait.isReady()) << endless;
  }
}

TEST_F(PhoneCommandsTest, MockPassesItsTextOnAndRefreshes) {
  openFront();
  EXPECT_GE(command(QStringLiteral("mock"), QStringLiteral(R"({"cmd":"lock"})")), 300ms);
  EXPECT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::locked); }));
  // The phone has to be unlocked again, because the loop below takes an unchanged `ready` as the
  // sign that a bad text had no effect.
  command(QStringLiteral("mock"), QStringLiteral(R"({"cmd":"unlock"})"));
  EXPECT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
  // The four are broken JSON, no text, JSON that is not an object, and an object with an unknown
  // command. Each still takes its pause, changes no state and prints nothing.
  for (const char *bad : {"{not json", "", "[1,2]", R"({"cmd":"explode"})"}) {
    EXPECT_GE(command(QStringLiteral("mock"), QString::fromUtf8(bad)), 300ms) << bad;
    EXPECT_TRUE(center->state().is(PhoneState::Kind::ready)) << bad;
  }
  EXPECT_TRUE(printed.isEmpty());
}

TEST_F(PhoneCommandsTest, SearchWholeWaitsAtMostThirtyPolls) {
  openBox();
  // With no search running, the first poll ends the wait: 0.1 s and a last pause of 0.5 s. A
  // search that never ends takes all 30 polls, 3 s + 0.5 s = 3.5 s.
  EXPECT_EQ(command(QStringLiteral("search-whole"), QStringLiteral("off")), 600ms);
  EXPECT_FALSE(model->search().searchWholePhone());
  // A search that never ends: 30 polls and the last pause.
  BrowserModelAccess::setSearchingWhole(*model, true);
  EXPECT_EQ(command(QStringLiteral("search-whole"), QStringLiteral("off")), 3500ms);
  // The flag was set by hand, so no search will ever clear it; left on, each later line would run
  // to the limit and the wait for results below could not succeed.
  BrowserModelAccess::setSearchingWhole(*model, false);
  // Only "off" exactly turns it off.
  for (const char *on : {"", "Off", " off", "off now"}) {
    // Turned off before each case, so that finding it on afterwards can only come from the
    // argument under test.
    command(QStringLiteral("search-whole"), QStringLiteral("off"));
    command(QStringLiteral("search-whole"), QString::fromUtf8(on));
    EXPECT_TRUE(model->search().searchWholePhone()) << on;
  }
  // A search started by the line begins after the first check; its results
  // come while the script goes on.
  model->arrangement().setQuery(QStringLiteral("x.txt"));
  command(QStringLiteral("search-whole"));
  // The command has returned by now, so the test itself must turn the event loop and move the fake
  // clock on for the search to get ahead. The file found lies in Box/Inner, outside the open
  // folder, and the `select` after it shows that commands work on search results as on a listing.
  ASSERT_TRUE(waitUntil([&] {
    settle();
    clock.advance(100ms);
    return !model->search().searchingWhole() && !model->rows().results()->empty();
  }));
  EXPECT_EQ(visibleNames(), (QStringList{"x.txt"}));
  command(QStringLiteral("select"), QStringLiteral("x.txt"));
  EXPECT_EQ(selectedNames(), (QStringList{"x.txt"}));
}

TEST_F(PhoneCommandsTest, AModelThatGoesDuringAWaitIsLeftAlone) {
  openBox();
  for (const char *word : {"search-whole", "wait-state", "go", "view", "rename", "type-rename", "connect", "mock"}) {
    // A second model on the same phone is built for each word, so destroying it leaves the
    // fixture's own model alone. The line holds it by `QPointer`, which turns null when the model
    // is deleted; a command must look at it again after each pause.
    auto doomed = std::make_unique<BrowserModel>(*center);
    doomed->listing().phoneChanged();
    settle();
    // Marked as searching so that `search-whole` has something to wait for.
    BrowserModelAccess::setSearchingWhole(*doomed, true);
    QCoro::Task<bool> waiting = automation::phoneCommand(
        automation::Line{QString::fromUtf8(word), QStringLiteral("gone"), QPointer<BrowserModel>(doomed.get())});
    clock.advance(100ms);
    settle();
    // The model must go while the command is paused. Were the command over already, the rest of
    // the loop would not test anything.
    ASSERT_FALSE(waiting.isReady()) << word;
    doomed.reset();
    finishTimed(waiting);
  }
  EXPECT_TRUE(center->state().is(PhoneState::Kind::ready) || center->state().is(PhoneState::Kind::starting));
}

TEST_F(PhoneCommandsTest, PrintStateWritesTheStateLine) {
  openBox();
  command(QStringLiteral("print-state"));
  ASSERT_EQ(printed.size(), 1);
  // The six items are the five files and the folder Inner. The count of new photos and the list of
  // jobs are matched by form only, as this test fixes neither.
  const QRegularExpression form(QStringLiteral(
      R"(^state=ready title=Test Phone location=Internal storage › Box items=6 new=(-1|\d+) jobs=\[.*\]$)"));
  EXPECT_TRUE(form.match(printed.front()).hasMatch()) << printed.front().toStdString();

  command(QStringLiteral("disconnect"));
  command(QStringLiteral("print-state"));
  // The title outlives the connection: a closed phone still prints its name.
  EXPECT_TRUE(printed.back().startsWith(QStringLiteral("state=closed title=Test Phone ")))
      << printed.back().toStdString();
  EXPECT_EQ(automation::stateName(PhoneState::noPhone()), QStringLiteral("none"));
  EXPECT_EQ(automation::stateName(PhoneState::chargingOnly(QStringLiteral("P"), true)), QStringLiteral("charging"));
  EXPECT_EQ(automation::stateName(PhoneState::cableTrouble()), QStringLiteral("cable"));
}

TEST_F(PhoneCommandsTest, PrintActionsListsTheContextMenuOfTheSelection) {
  openBox();
  command(QStringLiteral("select"), QStringLiteral("a.jpg"));
  command(QStringLiteral("print-actions"));
  EXPECT_EQ(printed.back(),
            QStringLiteral(R"(actions ["Open", "Preview", "Copy to Computer…", "Move to…", "Copy to…", "Copy Path", )"
                           R"("—", "Rename", "Properties", "—", "Delete"])"));
  // The first two rows are Inner and a.jpg. With more than one entry the actions meant for a
  // single one, Open, Preview, Rename and Properties, drop out, and Delete names the count.
  command(QStringLiteral("select"), QStringLiteral("2"));
  command(QStringLiteral("print-actions"));
  EXPECT_EQ(printed.back(), QStringLiteral(R"(actions ["Copy to Computer…", "Move to…", "Copy to…", "Copy Path", "—", )"
                                           R"("Delete 2 Items"])"));
}

TEST_F(PhoneCommandsTest, PrintSidebarWritesItsRowsInQtCoordinates) {
  openBox();
  QWidget window;
  window.setObjectName(QStringLiteral("browser-test"));
  auto *layout = new QVBoxLayout(&window);
  auto *sidebar = new SidebarView(model.get(), *center, &window);
  layout->addWidget(sidebar);
  window.resize(240, 500);
  window.show();
  settle();

  command(QStringLiteral("print-sidebar"));
  ASSERT_FALSE(printed.isEmpty());
  // The point and a digit after it are required, in keeping with `shortestNumber`, which writes
  // 180 as "180.0". The pattern has no capturing group, so it can be put into the longer ones
  // without shifting their group numbers.
  const QString number = QStringLiteral(R"(-?\d+\.\d+)");
  const QString rect = QStringLiteral(R"(\(%1, %1, %1, %1\))").arg(number);
  const QRegularExpression head(QStringLiteral("^outline rows=(\\d+) frame=%1 visible=%1$").arg(rect));
  const QRegularExpressionMatch match = head.match(printed.front());
  ASSERT_TRUE(match.hasMatch()) << printed.front().toStdString();
  // The phone's and the shortcuts' headers, one storage, four shortcuts.
  EXPECT_EQ(match.captured(1).toInt(), 7);
  // One head line and seven rows, which is why row r is found at `printed[r + 1]` below.
  ASSERT_EQ(printed.size(), 8);
  // Group 1 is the row's index, group 2 its x and group 3 its y; `arg` fills in all four places of
  // %1 at once.
  const QRegularExpression row(QStringLiteral("^  row (\\d) \\((%1), (%1), %1, %1\\)$").arg(number));
  double lastY = -1;
  for (int r = 0; r < 7; ++r) {
    const QRegularExpressionMatch rowMatch = row.match(printed[r + 1]);
    ASSERT_TRUE(rowMatch.hasMatch()) << printed[r + 1].toStdString();
    EXPECT_EQ(rowMatch.captured(1).toInt(), r);
    EXPECT_GT(rowMatch.captured(3).toDouble(), lastY) << "rows go top to bottom";
    lastY = rowMatch.captured(3).toDouble();
  }
  window.hide();
  // Emptied first, so that a line printed for the hidden window would show.
  printed.clear();
  command(QStringLiteral("print-sidebar"));
  EXPECT_TRUE(printed.isEmpty()) << "no window, no lines";
}

// The shortest text that stands for the number is used, so 0.1 is not spelled out to its full
// binary value, and whole numbers gain ".0". A rectangle is written as x, y, width and height: the
// last value below is the height 24, not the bottom edge at 52.5.
TEST(PhoneCommandsText, NumbersAreShortestWithADigitAfterThePoint) {
  EXPECT_EQ(automation::shortestNumber(0), QStringLiteral("0.0"));
  EXPECT_EQ(automation::shortestNumber(28.5), QStringLiteral("28.5"));
  EXPECT_EQ(automation::shortestNumber(180), QStringLiteral("180.0"));
  EXPECT_EQ(automation::shortestNumber(-4), QStringLiteral("-4.0"));
  EXPECT_EQ(automation::shortestNumber(0.1), QStringLiteral("0.1"));
  EXPECT_EQ(automation::rectText(QRectF(0, 28.5, 236, 24)), QStringLiteral("(0.0, 28.5, 236.0, 24.0)"));
}

} // namespace
} // namespace vantorell::testing
