// The phone's own changes to the folder shown, taken in one object at a time:
// a file added, removed, renamed, moved in or out, before, during and after
// the folder's load, with the object's read answering or failing. The window
// ends with exactly the phone's rows, each once, and a change after the load
// reads no page of the folder again.

#include "model/browser/FolderListing.h"
#include "BrowserModelSupport.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"

#include "bridge/PhoneDevice.h"
#include "model/ViewMode.h"

#include <algorithm>
#include <cctype>

using namespace vantorell;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::PhoneCenterAccess;
using vantorell::testing::waitUntil;

namespace {

enum class Change { added, removed, renamed, movedIn, movedOut };
enum class When { before, during, after };

struct DeltaCase {
  Change change;
  When when;
  bool readFails;
};

const char *changeName(Change change) {
  switch (change) {
  case Change::added: return "added";
  case Change::removed: return "removed";
  case Change::renamed: return "renamed";
  case Change::movedIn: return "moved in";
  case Change::movedOut: return "moved out";
  }
  return "?";
}

const char *whenName(When when) {
  switch (when) {
  case When::before: return "before the load";
  case When::during: return "during the load";
  case When::after: return "after the load";
  }
  return "?";
}

int pageCalls(const std::vector<std::string> &seen) {
  return static_cast<int>(
      std::count_if(seen.begin(), seen.end(), [](const std::string &call) { return call.starts_with("page "); }));
}

} // namespace

class FolderListingDeltaTest : public BrowserModelTest, public ::testing::WithParamInterface<DeltaCase> {
protected:
  static constexpr int kFiles = 700;

  void openBig() {
    QStringList files{"Other/o.txt"};
    for (int i = 0; i < kFiles; ++i)
      files << QStringLiteral("Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    openWindow(fixtureWith(files));
    for (int i = 0; i < kFiles; ++i)
      m_expected << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
  }

  Entry onPhoneAt(const QString &path) const { return center->phone()->device->stat(firstStorage(), path); }

  // Makes the change on the phone and has it reported; returns once the
  // phone center has told it (its revision moved on).
  void makeChange(Change change) {
    const std::int64_t before = center->revision();
    PhoneDevice &device = *center->phone()->device;
    switch (change) {
    case Change::added:
      mock(R"({"cmd":"add_file","path":"Big/new.txt","size":1})");
      m_expected << "new.txt";
      break;
    case Change::removed:
      // Not read yet while the load is held after its first page.
      mock(R"({"cmd":"remove_file","path":"Big/f0500.txt"})");
      m_expected.removeAll("f0500.txt");
      break;
    case Change::renamed: {
      // Read with the first page.
      const Entry entry = device.renameObject(onPhoneAt("/Big/f0100.txt"), QStringLiteral("renamed.txt"));
      PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, entry.handle);
      m_expected.removeAll("f0100.txt");
      m_expected << "renamed.txt";
      break;
    }
    case Change::movedIn: {
      const Entry entry = device.moveObject(onPhoneAt("/Other/o.txt"), firstStorage(), QStringLiteral("/Big"), false);
      PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, entry.handle);
      m_expected << "o.txt";
      break;
    }
    case Change::movedOut: {
      const Entry entry =
          device.moveObject(onPhoneAt("/Big/f0150.txt"), firstStorage(), QStringLiteral("/Other"), false);
      PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, entry.handle);
      m_expected.removeAll("f0150.txt");
      break;
    }
    }
    ASSERT_TRUE(waitUntil([&] { return center->revision() > before; }));
  }

  // Waits until the window lists the folder at the center's revision, with
  // no load running.
  void waitListed() {
    ASSERT_TRUE(waitUntil(
        [&] { return !model->listing().loading() && model->listing().listedRevision() == center->revision(); }));
    settle();
  }

  QStringList m_expected;
};

std::vector<DeltaCase> deltaCases() {
  std::vector<DeltaCase> cases;
  for (const Change change : {Change::added, Change::removed, Change::renamed, Change::movedIn, Change::movedOut})
    for (const When when : {When::before, When::during, When::after})
      for (const bool fails : {false, true})
        // A removal reads nothing of its object.
        if (!(fails && change == Change::removed))
          cases.push_back({change, when, fails});
  return cases;
}

TEST_P(FolderListingDeltaTest, EndsWithThePhonesRowsEachOnce) {
  const DeltaCase c = GetParam();
  openBig();
  PhoneCenterAccess::failObjectReads(*center, c.readFails);
  calls.forget();
  if (c.when == When::before) {
    makeChange(c.change);
    settle();
    model->go(folder("/Big"));
  } else if (c.when == When::during) {
    calls.hold("page 200");
    model->go(folder("/Big"));
    ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
    makeChange(c.change);
    spin();
    calls.release();
  } else {
    model->go(folder("/Big"));
    waitListed();
    ASSERT_EQ((*model->rows().items()).size(), static_cast<std::size_t>(kFiles));
    calls.forget();
    makeChange(c.change);
  }
  waitListed();

  QStringList shown = namesOf((*model->rows().items()));
  EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << "no row twice";
  const QSet<QString> rows(shown.begin(), shown.end());
  const QSet<QString> expected(m_expected.begin(), m_expected.end());
  EXPECT_EQ(shown.size(), m_expected.size());
  EXPECT_EQ(QStringList((expected - rows).values()).join(u' ').toStdString(), "") << "missing";
  EXPECT_EQ(QStringList((rows - expected).values()).join(u' ').toStdString(), "") << "not on the phone";
  if (c.when == When::after && !c.readFails) {
    EXPECT_EQ(pageCalls(calls.seen()), 0) << "the change is taken in without a read of the folder";
  }
  if (c.readFails && c.when != When::before) {
    EXPECT_GE(calls.count("page 0"), 1) << "an object that can't be read has the folder read again";
  }
  PhoneCenterAccess::failObjectReads(*center, false);
}

INSTANTIATE_TEST_SUITE_P(Changes, FolderListingDeltaTest, ::testing::ValuesIn(deltaCases()),
                         [](const ::testing::TestParamInfo<DeltaCase> &info) {
                           std::string name = std::string(changeName(info.param.change)) + "_" +
                                              whenName(info.param.when) + (info.param.readFails ? "_readFailing" : "");
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

using FolderListingColumnsDeltaTest = FolderListingDeltaTest;

// The column view follows the change in the folder shown and in an ancestor,
// without a read of either.
TEST_F(FolderListingColumnsDeltaTest, TheColumnsTakeTheChangeIn) {
  QStringList files{"Big/a.txt", "Big/Inner/b.txt", "Big/c.txt"};
  openWindow(fixtureWith(files));
  model->setViewMode(ViewMode::columns);
  model->go(folder("/Big/Inner"));
  waitListed();
  ASSERT_EQ(model->columnListings().columns().size(), 3u);
  calls.forget();

  mock(R"({"cmd":"add_file","path":"Big/Inner/d.txt","size":1})");
  mock(R"({"cmd":"remove_file","path":"Big/a.txt"})");
  ASSERT_TRUE(waitUntil([&] {
    const auto &columns = model->columnListings().columns();
    return columns.size() == 3 && model->rows().items()->size() == 2 && columns[1].owner->items()->size() == 2 &&
           columns[1].owner->current();
  }));
  waitListed();
  const auto &columns = model->columnListings().columns();
  // The folder shown is the window's own items.
  EXPECT_EQ(namesOf(*model->rows().items()), (QStringList{"b.txt", "d.txt"}));
  // An earlier column's owner took it in, and its rows with it.
  EXPECT_EQ(namesOf(*columns[1].owner->items()), (QStringList{"Inner", "c.txt"}));
  EXPECT_EQ(namesOf(*columns[1].owner->snapshot()), (QStringList{"Inner", "c.txt"}));
  EXPECT_EQ(pageCalls(calls.seen()), 0);
  EXPECT_EQ(calls.count("columns"), 0);
}

// The phone makes a folder with a file in it and tells only the file: the
// list at the folder it was made in, and an earlier column, show the folder,
// also when the window goes away and back.
TEST_F(FolderListingColumnsDeltaTest, AFolderThePhoneMakesWithAFileInItIsShown) {
  openWindow(fixtureWith({"Big/a.txt", "Big/Inner/b.txt", "Other/o.txt"}));
  const auto listed = [&](const QString &name) { return namesOf(*model->rows().items()).contains(name); };
  model->go(folder("/"));
  waitListed();
  mock(R"({"cmd":"add_file","path":"Aardvark/one.txt","size":1})");
  ASSERT_TRUE(waitUntil([&] { return listed("Aardvark"); }));
  waitListed();
  model->go(folder("/Other"));
  waitListed();
  model->go(folder("/"));
  waitListed();
  EXPECT_TRUE(listed("Aardvark")) << "listed again on coming back";
  EXPECT_EQ(namesOf(*model->rows().items()).count("Aardvark"), 1);

  model->setViewMode(ViewMode::columns);
  model->go(folder("/Big/Inner"));
  waitListed();
  ASSERT_EQ(model->columnListings().columns().size(), 3u);
  mock(R"({"cmd":"add_file","path":"Big/Zed/two.txt","size":1})");
  mock(R"({"cmd":"add_file","path":"Yak/Deep/three.txt","size":1})");
  const auto column = [&](size_t k) {
    const auto &columns = model->columnListings().columns();
    return columns.size() > k ? namesOf(*columns[k].owner->items()) : QStringList();
  };
  ASSERT_TRUE(waitUntil([&] { return column(1).contains("Zed") && column(0).contains("Yak"); }))
      << column(0).join(u' ').toStdString() << " | " << column(1).join(u' ').toStdString();
  waitListed();
  EXPECT_EQ(column(1), (QStringList{"Inner", "Zed", "a.txt"}));
}

// The folder shown, or one on the way to it, removed on the phone: the window
// reads its location again and, the folder gone, gives way to the root.
class FolderGoneDeltaTest : public FolderListingDeltaTest {
protected:
  void removeOnTheWay(const char *gone) {
    openWindow(fixtureWith({"Big/a.txt", "Big/Inner/b.txt"}));
    model->go(folder("/Big/Inner"));
    waitListed();
    ASSERT_EQ(namesOf((*model->rows().items())), (QStringList{"b.txt"}));
    mock(gone);
    ASSERT_TRUE(waitUntil([&] { return model->location() == folder("/"); }));
    waitListed();
  }
};

TEST_F(FolderGoneDeltaTest, TheFolderShown) { removeOnTheWay(R"({"cmd":"remove_file","path":"Big/Inner"})"); }

TEST_F(FolderGoneDeltaTest, AnAncestor) { removeOnTheWay(R"({"cmd":"remove_file","path":"Big"})"); }

// An edit made in one window (a rename, a delete, a new folder, a move out)
// reaches another window showing the same folder as changes of single
// objects: it ends with the phone's rows and reads no page of the folder.
TEST_F(FolderListingDeltaTest, AnotherWindowTakesAnEditWithoutReadingAgain) {
  openWindow(fixtureWith({"Big/a.txt", "Big/b.txt", "Big/c.txt", "Other/o.txt"}));
  vantorell::testing::BrowserCalls otherCalls;
  BrowserModel other(*center);
  vantorell::testing::BrowserModelAccess::setProbe(other, otherCalls.probe());
  other.listing().phoneChanged();
  settle();
  other.go(folder("/Big"));
  model->go(folder("/Big"));
  waitListed();
  ASSERT_TRUE(waitUntil([&] { return !other.listing().loading() && (*other.rows().items()).size() == 3; }));
  settle();
  otherCalls.forget();
  const auto otherShows = [&](const QStringList &names) {
    return waitUntil([&] {
      QStringList shown = namesOf((*other.rows().items()));
      shown.sort();
      return shown == names;
    });
  };

  model->edits().rename(listed("b.txt"), "bee.txt");
  EXPECT_TRUE(otherShows({"a.txt", "bee.txt", "c.txt"}));
  model->edits().delete_({listed("a.txt")});
  EXPECT_TRUE(otherShows({"bee.txt", "c.txt"}));
  model->edits().newFolder();
  EXPECT_TRUE(otherShows({"bee.txt", "c.txt", "untitled folder"}));
  model->edits().move({listed("c.txt")}, firstStorage(), QStringLiteral("/Other"), false);
  EXPECT_TRUE(otherShows({"bee.txt", "untitled folder"}));
  settle();
  EXPECT_EQ(pageCalls(otherCalls.seen()), 0) << "the other window reads no page of its folder";
  EXPECT_EQ(namesOf(other.rows().entries()), (QStringList{"untitled folder", "bee.txt"}));
}

// What a shortcut gathers takes the phone's changes in as a folder does: a
// photo added where Photos & Videos gathers, one removed, and files it
// doesn't gather (a document, a hidden photo, a photo outside its folders)
// change its items by exactly that, and no folder is walked again.
TEST_F(FolderListingDeltaTest, PhotosAndVideosTakeTheChangeWithoutAWalk) {
  openWindow(fixtureWith({"DCIM/Camera/a.jpg", "DCIM/Camera/b.jpg", "Pictures/c.png", "Documents/d.txt"}));
  model->go(Location::shortcut(Shortcut::photos));
  waitListed();
  ASSERT_EQ(namesOf(*model->rows().items()), (QStringList{"a.jpg", "b.jpg", "c.png"}));
  calls.forget();

  for (const char *change : {R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":1})",
                             R"({"cmd":"add_file","path":"DCIM/Camera/notes.txt","size":1})",
                             R"({"cmd":"add_file","path":"DCIM/.thumbnails/t.jpg","size":1})",
                             R"({"cmd":"add_file","path":"Documents/e.jpg","size":1})",
                             R"({"cmd":"remove_file","path":"Pictures/c.png"})"}) {
    SCOPED_TRACE(change);
    const std::int64_t before = center->revision();
    mock(change);
    ASSERT_TRUE(waitUntil([&] { return center->revision() > before; }));
  }
  waitListed();
  QStringList shown = namesOf(*model->rows().items());
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"a.jpg", "b.jpg", "new.jpg"}));
  QStringList rows = namesOf(*model->rows().snapshot());
  rows.sort();
  EXPECT_EQ(rows, shown);
  EXPECT_EQ(calls.count("shortcut"), 0) << "no folder walked again";
}
