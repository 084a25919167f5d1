/*
 * Exercises the list of remembered phones, from the first save to forgetting, through the JSON
 * kept under `phones.v1`. The fixture gives the tests their own defaults store, data folder, clock
 * and backup store, so `PhoneRecords`, which is called without an object, works on that state
 * alone. Tests change the list through its calls or plant raw bytes, then compare the records read
 * back with what is stored. The later ones cover stored values that can't be read and two stores
 * sharing one file.
 */
#include "model/phone/PhoneRecords.h"

#include "model/phone/ImportRecord.h"
#include "support/FakeBackupStore.h"
#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace std::chrono_literals;
using vantorell::testing::FakeBackupStore;
using vantorell::testing::FakeClock;
using vantorell::testing::ScopedDefaults;
using vantorell::testing::ScopedEnv;

namespace {

const PhoneRecords::Opened pixel{"usb-1-4", "Google", "Pixel 7", "ABC", QStringLiteral("Pixel")};

// A fresh store, a data folder and a fixed clock for each test.
struct RecordsTest : ::testing::Test {
  // `dataDir` takes its value from `data`, so `data` has to be declared before it: members are
  // initialized in order of declaration.
  FakeClock clock;
  ScopedDefaults defaults;
  QTemporaryDir data;
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  FakeBackupStore backups;

  // Dereferences the stored value, so something must have been saved under `phones.v1` before this
  // is called.
  QJsonArray storedArray() { return QJsonDocument::fromJson(*defaults.store().dataValue("phones.v1")).array(); }
};

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

} // namespace

TEST_F(RecordsTest, AFirstOpenStoresOneRecordWithoutALocalName) {
  PhoneRecords::remember(pixel);
  const QList<PhoneRecords::Record> all = PhoneRecords::all();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0], (PhoneRecords::Record{"ABC", "Pixel", "Google|Pixel 7|ABC", clock.wallNow(), std::nullopt}));

  const QJsonObject stored = storedArray().at(0).toObject();
  // `QJsonObject::keys` returns the names sorted, so the expected list is alphabetical and says
  // nothing about the order of writing.
  EXPECT_EQ(stored.keys(), (QStringList{"key", "lastConnected", "name", "serial"})) << "no localName member";
  // Seconds since 2001-01-01 00:00:00 UTC.
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  EXPECT_DOUBLE_EQ(stored.value("lastConnected").toDouble(), reference.secsTo(clock.wallNow()));
}

TEST_F(RecordsTest, OpeningAgainUpdatesTheOneRecordAndKeepsItsLocalName) {
  PhoneRecords::remember(pixel);
  PhoneRecords::setLocalName("ABC", QStringLiteral("Ann's phone"));
  // The clock has to move, or the second `lastConnected` would equal the first and its update
  // would go unnoticed.
  clock.advance(1h);
  PhoneRecords::Opened renamed = pixel;
  renamed.friendlyName = QStringLiteral("Pixel of Ann");
  PhoneRecords::remember(renamed);

  const QList<PhoneRecords::Record> all = PhoneRecords::all();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].name, "Pixel of Ann");
  EXPECT_EQ(all[0].lastConnected, clock.wallNow());
  EXPECT_EQ(all[0].localName, QStringLiteral("Ann's phone"));
  EXPECT_EQ(PhoneRecords::localName("ABC"), QStringLiteral("Ann's phone"));
}

TEST_F(RecordsTest, NamesAndSerialsFallBackAsThePhoneAllows) {
  struct Case {
    PhoneRecords::Opened phone;
    QString serial, name, key;
  };
  // Without a serial the record takes the connection id as its serial, while its key keeps the
  // empty part after the last bar. An absent and an empty friendly name both give way to the
  // model. "Android" is stored as it is, although `ConnectedPhone::name` passes it over.
  const Case cases[] = {
      {{"usb-2-1", "Google", "Pixel 7", "", QStringLiteral("Pixel")}, "usb-2-1", "Pixel", "Google|Pixel 7|"},
      {{"usb-2-2", "Samsung", "SM-G991B", "R58M", std::nullopt}, "R58M", "SM-G991B", "Samsung|SM-G991B|R58M"},
      {{"usb-2-3", "Samsung", "SM-A52", "R59X", QString()}, "R59X", "SM-A52", "Samsung|SM-A52|R59X"},
      {{"usb-2-4", "Xiaomi", "Redmi", "X1", QStringLiteral("Android")}, "X1", "Android", "Xiaomi|Redmi|X1"},
  };
  // The records of earlier cases stay in the list, so each one is found by its serial and not by
  // its position.
  for (const Case &c : cases) {
    PhoneRecords::remember(c.phone);
    const QList<PhoneRecords::Record> all = PhoneRecords::all();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.serial == c.serial; });
    ASSERT_NE(found, all.end()) << c.serial.toStdString();
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->key, c.key);
  }
}

TEST_F(RecordsTest, LocalNamesSetClearAndAnEmptyOneReadsAbsent) {
  PhoneRecords::remember(pixel);
  // An empty string and `std::nullopt` are stored differently: the first stays in the record as an
  // empty name, the second removes the name. `localName` reports both as absent.
  PhoneRecords::setLocalName("ABC", QString());
  EXPECT_EQ(PhoneRecords::all()[0].localName, QString()) << "stored as given";
  EXPECT_EQ(PhoneRecords::localName("ABC"), std::nullopt);

  PhoneRecords::setLocalName("ABC", QStringLiteral("Work"));
  PhoneRecords::setLocalName("ABC", std::nullopt);
  EXPECT_EQ(PhoneRecords::all()[0].localName, std::nullopt);

  // Comparing the raw bytes shows that naming an unknown serial neither adds a record nor rewrites
  // the list differently.
  const QByteArray before = *defaults.store().dataValue("phones.v1");
  PhoneRecords::setLocalName("nobody", QStringLiteral("Ghost"));
  EXPECT_EQ(*defaults.store().dataValue("phones.v1"), before);
}

TEST_F(RecordsTest, TheMostRecentlyConnectedComeFirst) {
  PhoneRecords::remember({"a", "M", "One", "S1", std::nullopt});
  clock.advance(1min);
  PhoneRecords::remember({"b", "M", "Two", "S2", std::nullopt});
  clock.advance(1min);
  // Opening S1 again at minute 2 puts it ahead of S2, opened at minute 1, and adds no third record
  // because the serial is known.
  PhoneRecords::remember({"a", "M", "One", "S1", std::nullopt});
  const QList<PhoneRecords::Record> all = PhoneRecords::all();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].serial, "S1");
  EXPECT_EQ(all[1].serial, "S2");
}

TEST_F(RecordsTest, ForgettingRemovesTheRecordItsImportHistoryAndItsBackupRecord) {
  PhoneRecords::remember(pixel);
  PhoneRecords::remember({"usb-3", "Samsung", "S21", "R58M", std::nullopt});
  // The history is filed under the record's key, not its serial. Forgetting "ABC" therefore
  // depends on its record to learn that "Google|Pixel 7|ABC" is the entry to drop.
  writeFile(ImportRecord::historyPath(),
            R"({"version": 1, "devices": {"Google|Pixel 7|ABC": [{}, {}], "Samsung|S21|R58M": [{}]}})");

  PhoneRecords::forget("ABC");
  const QList<PhoneRecords::Record> all = PhoneRecords::all();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].serial, "R58M");
  const QJsonObject history = QJsonDocument::fromJson(readFile(ImportRecord::historyPath())).object();
  EXPECT_EQ(history.value("version"), 1);
  EXPECT_EQ(history.value("devices").toObject().keys(), QStringList{"Samsung|S21|R58M"});
  EXPECT_EQ(backups.forgotten, QStringList{"ABC"});

  // The record is gone by now, so a second call must leave the history file byte for byte the same
  // and not tell the backup store again.
  const QByteArray historyBefore = readFile(ImportRecord::historyPath());
  PhoneRecords::forget("ABC");
  EXPECT_EQ(PhoneRecords::all().size(), 1);
  EXPECT_EQ(readFile(ImportRecord::historyPath()), historyBefore);
  EXPECT_EQ(backups.forgotten, QStringList{"ABC"}) << "an unknown serial changes nothing";
}

TEST_F(RecordsTest, AnUnreadableStoredValueIsSetAsideBeforeTheFirstSave) {
  const QByteArray good =
      R"([{"serial":"ABC","name":"Pixel","key":"Google|Pixel 7|ABC","lastConnected":700000000,"localName":"Ann"}])";
  // In turn: no JSON at all, an object in place of the array, a date that is text, a local name
  // that is a number, a missing key, and a null serial beside a good record.
  const QByteArray cases[] = {
      "not json",
      R"({"serial":"ABC"})",
      R"([{"serial":"ABC","name":"Pixel","key":"k","lastConnected":"yesterday"}])",
      R"([{"serial":"ABC","name":"Pixel","key":"k","lastConnected":1,"localName":5}])",
      R"([{"serial":"ABC","name":"Pixel","lastConnected":1}])",
      // One bad element among good ones fails the whole array.
      R"([{"serial":"OK","name":"n","key":"k","lastConnected":1},{"serial":null,"name":"n","key":"k","lastConnected":1}])",
  };
  // Reading a well-formed value first shows that the bad ones below fail for their defects and not
  // for the general layout.
  defaults.store().set("phones.v1", good);
  ASSERT_EQ(PhoneRecords::all().size(), 1);
  EXPECT_EQ(PhoneRecords::all()[0].localName, QStringLiteral("Ann"));

  for (const QByteArray &bad : cases) {
    // A new store for each case keeps the copy set aside by one from being found by the next.
    ScopedDefaults fresh;
    fresh.store().set("phones.v1", bad);
    EXPECT_TRUE(PhoneRecords::all().isEmpty()) << bad.constData();
    EXPECT_EQ(*fresh.store().dataValue("phones.v1"), bad) << "reading leaves the stored value alone";

    PhoneRecords::remember(pixel);
    // The suffix is the fake clock's date and time, 2024-05-01 12:00:00, so the name can be
    // predicted as long as the clock isn't advanced.
    EXPECT_EQ(fresh.store().dataValue("phones.v1.unreadable-20240501-120000"), bad) << bad.constData();
    EXPECT_EQ(PhoneRecords::all().size(), 1);
    // The list is readable after the first save, so this one has nothing to set aside. The clock
    // stands still, so a second copy would meet the same time stamp, hence the name ending in
    // `-2`.
    PhoneRecords::remember(pixel);
    EXPECT_FALSE(fresh.store().contains("phones.v1.unreadable-20240501-120000-2")) << "set aside once";
  }
}

TEST_F(RecordsTest, AStoredValueOfAnotherTypeIsSetAsideToo) {
  // The text inside would look like a list, but it is stored as a string and not as data. It must
  // be kept as a string, which is why `stringValue` reads it back.
  defaults.handEdit(R"({"phones.v1": "[{\"serial\": \"ABC\"}]"})");
  EXPECT_TRUE(PhoneRecords::all().isEmpty());
  PhoneRecords::remember(pixel);
  EXPECT_EQ(defaults.store().stringValue("phones.v1.unreadable-20240501-120000"),
            QStringLiteral("[{\"serial\": \"ABC\"}]"));
  EXPECT_EQ(PhoneRecords::all().size(), 1);
}

TEST_F(RecordsTest, PhonesRememberedByAnotherInstanceAreKept) {
  // A second instance of the application over the same file.
  DefaultsStore other(defaults.path());
  PhoneRecords::remember(pixel);
  // From here the calls go through the second store. Naming "ABC" there works only if it sees the
  // phone saved through the first.
  DefaultsStore::setShared(&other);
  PhoneRecords::Opened galaxy{"usb-1-5", "Samsung", "Galaxy S23", "XYZ", QStringLiteral("Galaxy")};
  PhoneRecords::remember(galaxy);
  PhoneRecords::setLocalName("ABC", QStringLiteral("Work phone"));
  // Switching back also matters for lifetime: `other` ends with this test body, before the
  // fixture's store does. The call to forget must then drop "XYZ" without undoing the local name
  // written through the other store.
  DefaultsStore::setShared(&defaults.store());
  PhoneRecords::forget("XYZ");

  defaults.reload();
  const QList<PhoneRecords::Record> all = PhoneRecords::all();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].serial, QStringLiteral("ABC"));
  EXPECT_EQ(all[0].localName, QStringLiteral("Work phone"));
}
