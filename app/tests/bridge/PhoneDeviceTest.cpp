// The device handle against the simulated sample phone.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "bridge/CallbackBox.h"
#include "bridge/Collector.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/ReleaseDelay.h"

namespace vantorell {
namespace {

using bridgetest::Collector;

using bridgetest::ReleaseDelay;

// The id of the mock phone's internal storage, 0x10001 in hex; DetailsAndStorages checks that the
// phone really reports it.
constexpr std::uint32_t kInternal = 65537;

// GoogleTest builds a new fixture for each test, so renames and deletions in one test are not seen
// by the next. `device` is initialised from `manager`, which therefore has to be declared first.
class PhoneDeviceTest : public ::testing::Test {
protected:
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock();
  std::shared_ptr<PhoneDevice> device = manager->open(QStringLiteral("mock-1"));
};

TEST_F(PhoneDeviceTest, DetailsAndStorages) {
  const DeviceDetails details = device->details();
  EXPECT_EQ(details.manufacturer, QStringLiteral("Google"));
  EXPECT_EQ(details.model, QStringLiteral("Pixel 7 (mock)"));
  EXPECT_EQ(details.serial, QStringLiteral("MOCK0001"));
  EXPECT_EQ(details.mode, QStringLiteral("mtp"));
  EXPECT_EQ(details.battery, 76);

  const auto storages = device->storages();
  // The count is asserted before the elements are indexed.
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(storages[0].id, kInternal);
  EXPECT_EQ(storages[0].name(), QStringLiteral("Internal storage"));
}

TEST_F(PhoneDeviceTest, ListingPagingAndLookingUp) {
  const auto root = device->list(kInternal, QStringLiteral("/"));
  EXPECT_EQ(root.size(), 11u);

  // Starts at index 2 and takes 3 entries, so the page's first entry is root[2]. Its total counts
  // the whole folder, not the page.
  const auto page = device->listPage(kInternal, QStringLiteral("/"), 2, 3);
  EXPECT_EQ(page.total, 11);
  ASSERT_EQ(page.entries.size(), 3u);
  EXPECT_EQ(page.entries[0], root[2]);

  // A start beyond the end is no error: the page is empty, yet still tells the folder's total.
  const auto tail = device->listPage(kInternal, QStringLiteral("/"), 200, 200);
  EXPECT_TRUE(tail.entries.empty());
  EXPECT_EQ(tail.total, 11);

  const Entry notes = device->stat(kInternal, QStringLiteral("/Documents/notes.txt"));
  EXPECT_EQ(notes.handle, 19u);
  EXPECT_EQ(notes.size, 22);
  // The id of an entry from a live listing is built like that of a decoded one: storage in the
  // upper half, handle 19 in the lower.
  EXPECT_EQ(notes.id(), (std::uint64_t{kInternal} << 32) | 19);

  EXPECT_EQ(device->walk(kInternal, QStringLiteral("/DCIM")).size(), 4u);
  EXPECT_EQ(device->countItems(kInternal, QStringLiteral("/DCIM/Camera")), 3);
  const auto found = device->search(QStringLiteral("PXL"), 0, 500);
  EXPECT_EQ(found.size(), 3u);
  // The last argument caps the number of results: three files match, one is returned.
  EXPECT_EQ(device->search(QStringLiteral("PXL"), 0, 1).size(), 1u);

  // A missing folder has to throw, not list as empty. FAIL() ends the test if the call returns.
  try {
    device->list(kInternal, QStringLiteral("/Nowhere"));
    FAIL() << "listed a missing folder";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 1);
  }
}

// One file whose size the phone gives as 2^63 bytes or more leaves its folder
// listable, that file with an unknown size.
TEST(PhoneDeviceSizes, AnImpossibleSizeLeavesTheFolderListable) {
  // The JSON describes the phone to simulate. The first two sizes are 2^63 and 2^64-1, neither of
  // which fits a signed 64-bit number.
  const auto manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                     R"({"path":"Download/huge.bin","size":9223372036854775808,"synthetic":true},)"
                     R"({"path":"Download/max.bin","size":18446744073709551615,"synthetic":true},)"
                     R"({"path":"Download/notes.txt","size":5}]})"));
  const auto device = manager->open(QStringLiteral("mock-1"));
  const std::vector<Entry> listed = device->list(kInternal, QStringLiteral("/Download"));
  // Guards the indexing below, and shows that the two odd files are listed, not left out.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, QStringLiteral("huge.bin"));
  EXPECT_EQ(listed[0].size, Entry::kUnknownSize);
  EXPECT_EQ(listed[1].size, Entry::kUnknownSize);
  EXPECT_EQ(listed[2].size, 5);
  // Reading by page must be as tolerant as listing the whole folder.
  EXPECT_EQ(device->listPage(kInternal, QStringLiteral("/Download"), 0, 10).entries.size(), 3u);
}

// A storage whose capacity or free space is 2^63 bytes or more (a broken or
// hostile phone) leaves the phone usable: every storage is listed, that one's
// figures unknown.
TEST(PhoneDeviceSizes, AStorageOfImpossibleSizeHidesNothing) {
  for (const char *capacity : {"9223372036854775808", "18446744073709551615"}) {
    SCOPED_TRACE(capacity);
    // %1 stands without quotes, so the capacity enters the JSON as a number. Each value gets a
    // phone of its own.
    const auto manager = PhoneManager::createMock(
        QStringLiteral(R"({"bare":true,"sd_card":true,"sd_card_capacity":%1})").arg(QLatin1String(capacity)));
    const auto device = manager->open(QStringLiteral("mock-1"));
    const std::vector<Storage> storages = device->storages();
    ASSERT_EQ(storages.size(), 2u);
    EXPECT_EQ(storages[0].name(), QStringLiteral("Internal storage"));
    // The healthy storage keeps its real figure next to the other one.
    EXPECT_EQ(storages[0].capacity, 128000000000);
    EXPECT_EQ(storages[1].name(), QStringLiteral("SD card"));
    // Unknown is no value here, unlike an entry's size, which has the constant kUnknownSize for
    // it.
    EXPECT_EQ(storages[1].capacity, std::nullopt);
    EXPECT_EQ(storages[1].free, std::nullopt);
    // The storage can still be browsed, although its capacity is unknown.
    EXPECT_NO_THROW(device->list(storages[1].id, QStringLiteral("/")));
  }
}

TEST_F(PhoneDeviceTest, RefusesNumbersOutsideTheUnsigned32BitRange) {
  // Gives true only if the call throws a PhoneError, and checks its code and kind on the way. A
  // call that returns normally gives false, which fails the EXPECT_TRUE around it.
  const auto refused = [](const std::function<void()> &call) {
    try {
      call();
    } catch (const PhoneError &e) {
      EXPECT_EQ(e.code, 14);
      EXPECT_EQ(e.kind, QStringLiteral("invalid_argument"));
      return true;
    }
    return false;
  };
  // Simply cut to 32 bits, these would turn into valid numbers: -1 and INT64_MAX into 4294967295,
  // 4294967296 and INT64_MIN into 0. The call would then quietly return a wrong page, so the range
  // has to be checked before the conversion.
  const std::int64_t out[] = {-1, 4294967296, INT64_MIN, INT64_MAX};
  for (const std::int64_t n : out) {
    // The bad number is tried as a page's start, as its length and as a search's limit, because
    // each argument needs its own check.
    EXPECT_TRUE(refused([&] { device->listPage(kInternal, QStringLiteral("/"), n, 10); })) << n;
    EXPECT_TRUE(refused([&] { device->listPage(kInternal, QStringLiteral("/"), 0, n); })) << n;
    EXPECT_TRUE(refused([&] { device->search(QStringLiteral("a"), 0, n); })) << n;
  }
  // The edges themselves are passed on.
  EXPECT_EQ(device->listPage(kInternal, QStringLiteral("/"), 4294967295, 4294967295).total, 11);
  // Zero is allowed too: a page of no entries still tells the total.
  EXPECT_EQ(device->listPage(kInternal, QStringLiteral("/"), 0, 0).total, 11);
  EXPECT_NO_THROW(device->search(QStringLiteral("PXL"), 0, 4294967295));
}

TEST_F(PhoneDeviceTest, MediaFactsAndThumbnails) {
  const MediaInfo info = device->mediaInfo(kInternal, QStringLiteral("/DCIM/Camera/PXL_20231114_221320123.jpg"));
  EXPECT_EQ(info.taken, 1700000000);

  const auto thumb = device->thumbnail(kInternal, QStringLiteral("/DCIM/Camera/PXL_20231114_221320123.jpg"));
  ASSERT_TRUE(thumb);
  // FF D8 are the first two bytes of a JPEG, so this is image data and not an error text.
  EXPECT_TRUE(thumb->startsWith("\xFF\xD8"));
  // Something without a thumbnail, like a folder, gives no value instead of an error.
  EXPECT_EQ(device->thumbnail(kInternal, QStringLiteral("/DCIM")), std::nullopt);
}

// Two photos of one name: each entry reads its own thumbnail and date; an
// entry without a handle is named by its path, which names the first.
TEST(PhoneDeviceObjects, MediaFactsAndThumbnailsOfEachSameNamedPhoto) {
  QTemporaryDir dir;
  // Writes one source file and returns its path. The QFile closes when the lambda returns, so the
  // bytes are on disk before the mock phone is created from these paths.
  const auto source = [&](const char *name, const QByteArray &bytes) {
    QFile file(dir.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  // The two contents differ, so a thumbnail shows which photo it was read from. The space after
  // \xD8 also ends the escape, which would otherwise take in a following hex digit such as the f
  // of "first".
  const QByteArray first("\xFF\xD8 first \xFF\xD9"), second("\xFF\xD8 the second \xFF\xD9");
  const auto manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"files":[{"path":"DCIM/Twins/shot.jpg","source":"%1","modified":1600000000},)"
                     R"({"path":"DCIM/Twins/shot.jpg","source":"%2","modified":1650000000}]})")
          .arg(source("a", first), source("b", second)));
  const auto device = manager->open(QStringLiteral("mock-1"));
  const std::vector<Entry> shots = device->list(kInternal, QStringLiteral("/DCIM/Twins"));
  ASSERT_EQ(shots.size(), 2u);
  // Name and path are the same for both, so the handle is all that tells them apart; with equal
  // handles the cases below would prove nothing.
  ASSERT_NE(shots[0].handle, shots[1].handle);
  // Copied from the second photo with its handle set to 0, so that a result from the first shows
  // the path was used.
  Entry byPath = shots[1];
  byPath.handle = 0;

  const struct {
    const char *what;
    Entry entry;
    QByteArray thumbnail;
    std::int64_t taken;
  } cases[] = {
      {"the first", shots[0], first, 1600000000},
      {"the second", shots[1], second, 1650000000},
      {"no handle", byPath, first, 1600000000},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(device->thumbnailObject(c.entry), c.thumbnail) << c.what;
    EXPECT_EQ(device->mediaInfoObject(c.entry).taken, c.taken) << c.what;
  }

  // An object no longer at its path gives nothing of another's.
  device->deleteObject(shots[1]);
  // The first photo still stands at the same path, so falling back to the path would return its
  // data for the deleted one. Both reads must throw instead.
  for (const auto &read : std::initializer_list<std::function<void()>>{[&] { device->thumbnailObject(shots[1]); },
                                                                       [&] { device->mediaInfoObject(shots[1]); }}) {
    try {
      read();
      // ADD_FAILURE records the failure and goes on, so the second read is tried even if the first
      // one wrongly succeeds.
      ADD_FAILURE() << "read a deleted object";
    } catch (const PhoneError &e) {
      EXPECT_EQ(e.code, 1);
    }
  }
}

// The steps build on each other: the file renamed here is then copied, moved into the new folder
// and deleted with it, so their order matters.
TEST_F(PhoneDeviceTest, ChangesObjects) {
  const Entry folder = device->mkdir(kInternal, QStringLiteral("/Documents/Trips"));
  EXPECT_TRUE(folder.isFolder);
  EXPECT_EQ(folder.path, QStringLiteral("/Documents/Trips"));

  const Entry renamed = device->rename(kInternal, QStringLiteral("/Documents/notes.txt"), QStringLiteral("list.txt"));
  EXPECT_EQ(renamed.name, QStringLiteral("list.txt"));
  // Renaming keeps the handle, so the object stays the same one under a new name.
  EXPECT_EQ(renamed.handle, 19u);

  // Copying leaves the source; moving does not.
  const Entry copy =
      device->move(kInternal, QStringLiteral("/Documents/list.txt"), kInternal, QStringLiteral("/Download"), true);
  EXPECT_EQ(copy.path, QStringLiteral("/Download/list.txt"));
  // The copy is an object of its own with its own handle, while 19 stays with the source, as the
  // next line confirms.
  EXPECT_NE(copy.handle, 19u);
  EXPECT_EQ(device->stat(kInternal, QStringLiteral("/Documents/list.txt")).handle, 19u);

  // The last argument is false here, which makes it a move: the old path must stop resolving
  // afterwards.
  const Entry moved = device->move(kInternal, QStringLiteral("/Documents/list.txt"), kInternal,
                                   QStringLiteral("/Documents/Trips"), false);
  EXPECT_EQ(moved.path, QStringLiteral("/Documents/Trips/list.txt"));
  EXPECT_THROW(device->stat(kInternal, QStringLiteral("/Documents/list.txt")), PhoneError);

  // Deleting a folder takes its contents along, so the file moved into it is gone too. Deleting it
  // a second time is an error, not a silent success.
  device->delete_(kInternal, QStringLiteral("/Documents/Trips"));
  EXPECT_THROW(device->stat(kInternal, QStringLiteral("/Documents/Trips/list.txt")), PhoneError);
  EXPECT_THROW(device->delete_(kInternal, QStringLiteral("/Documents/Trips")), PhoneError);
}

TEST_F(PhoneDeviceTest, MarksImportsWithTheirModificationTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString history = dir.filePath(QStringLiteral("imports.json"));

  const auto pending = device->importPending(history);
  // Two entries are needed, since pending[0] and pending[1] are used below.
  ASSERT_GE(pending.size(), 2u);
  // The options narrow the search to the named folders, and an unknown layout such as "weekly" is
  // refused instead of ignored.
  EXPECT_EQ(device->importPending(history, QStringLiteral(R"({"folders":["DCIM"]})")).size(), 3u);
  EXPECT_THROW(device->importPending(history, QStringLiteral(R"({"layout":"weekly"})")), PhoneError);

  // The return value counts the files newly recorded: none for an empty list, two for two new
  // files, and none for a file already in the history.
  EXPECT_EQ(device->markImported({}, history), 0);
  Entry first = pending[0];
  Entry second = pending[1];
  // Makes sure there is a time to take away; otherwise the reset below would change nothing and
  // the case of a missing time would not be set up on purpose.
  ASSERT_TRUE(second.modified);
  second.modified.reset();
  EXPECT_EQ(device->markImported({first, second}, history), 2);
  EXPECT_EQ(device->markImported({first}, history), 0); // already recorded

  QFile file(history);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json state = Json::parse(file.readAll().toStdString());
  // The records are grouped by device. Only one phone was used, so the first group is taken
  // without knowing its key.
  const Json &records = state.at("devices").begin().value();
  // Three calls that named files or none leave two records, so marking the first file again added
  // no duplicate.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("path"), first.path.toStdString());
  EXPECT_EQ(records[0].at("mtime"), *first.modified);
  EXPECT_EQ(records[1].at("path"), second.path.toStdString());
  // A file without a modification time is recorded with 0, not with null or a missing key.
  EXPECT_EQ(records[1].at("mtime"), 0);
  EXPECT_EQ(records[1].at("size"), second.size);
}

TEST_F(PhoneDeviceTest, SubscriptionsDeliverPhoneEvents) {
  auto events = std::make_shared<Collector<DeviceEvent>>();
  const std::uint64_t id = device->subscribe(events->handler());
  // A second subscriber on the same device gets an id of its own, and the first must still receive
  // its events beside it.
  const std::uint64_t other = device->subscribe([](DeviceEvent) {});
  EXPECT_NE(id, other);
  // Makes the simulated phone gain a file by itself, as if someone had changed it from outside
  // this device handle.
  manager->mockCommand(QStringLiteral(R"({"cmd":"add_file","path":"/Download/new.pdf","size":10})"));
  // The event arrives in its own time, so the test waits for it. Other kinds may come as well,
  // hence the match on kind and on a handle being set.
  EXPECT_TRUE(
      events->waitFor([](const DeviceEvent &e) { return e.kind == DeviceEvent::Kind::objectAdded && e.handle; }));
  // The handler runs on a thread other than the subscriber's, so what it touches has to be
  // synchronised. This line comes after the wait because it needs at least one delivery.
  EXPECT_NE(events->threads()[0], std::this_thread::get_id());
}

TEST(PhoneDevice, ReleaseEndsItsSubscriptionsAfterTheDelay) {
  // Each collector's own shared pointer ends with its turn of the loop, which leaves the
  // subscribed handler to keep it alive. A weak pointer that has expired therefore shows that the
  // handler was let go.
  const auto subscribeThree = [](PhoneDevice &device) {
    std::vector<std::weak_ptr<Collector<DeviceEvent>>> alive;
    for (int k = 0; k < 3; ++k) {
      auto events = std::make_shared<Collector<DeviceEvent>>();
      device.subscribe(events->handler());
      alive.push_back(events);
    }
    return alive;
  };
  const auto anyAlive = [](const std::vector<std::weak_ptr<Collector<DeviceEvent>>> &alive) {
    for (const auto &a : alive)
      if (!a.expired())
        return true;
    return false;
  };
  // One manager serves both halves, so ending the subscriptions is down to the device being
  // dropped, not the manager.
  auto manager = PhoneManager::createMock();
  {
    // An hour is far longer than the test runs, so whatever is still alive after the reset is
    // alive because of the delay.
    ReleaseDelay delay(std::chrono::hours(1));
    auto device = manager->open(QStringLiteral("mock-1"));
    const auto alive = subscribeThree(*device);
    // Drops the test's only reference to the device.
    device.reset();
    EXPECT_TRUE(anyAlive(alive));
    // Stricter than the check above, which one survivor would satisfy: all three handlers must
    // still be held.
    for (const auto &a : alive)
      EXPECT_FALSE(a.expired());
  }
  // Set before the device is opened and dropped, so that the short delay applies to its release.
  ReleaseDelay delay(std::chrono::milliseconds(1));
  auto device = manager->open(QStringLiteral("mock-1"));
  const auto alive = subscribeThree(*device);
  device.reset();
  // The release happens some time after the reset, so the test polls for it instead of checking
  // once. All three must have expired for it to pass.
  EXPECT_TRUE(bridgetest::eventually([&] { return !anyAlive(alive); }));
}

} // namespace
} // namespace vantorell
