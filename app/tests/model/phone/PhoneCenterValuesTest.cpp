// The phone center's values that need no phone: names, the owner message,
// the fixture VANTORELL_MOCK leads to, and the arrivals-and-removals window.

#include "model/phone/PhoneCenter.h"
#include "model/phone/CableTrouble.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/MockFixture.h"
#include "model/phone/PhoneRecords.h"

#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

// The friendly name stays optional because the naming cases tell an absent name (`std::nullopt`)
// from an empty one. The manufacturer is fixed, since no check here depends on it.
DeviceDetails details(const QString &model, const QString &serial, const std::optional<QString> &friendlyName) {
  DeviceDetails d;
  d.manufacturer = QStringLiteral("Maker");
  d.model = model;
  d.serial = serial;
  d.friendlyName = friendlyName;
  return d;
}

// `usb-1-4` is the id under which a phone without a serial is looked up, so a record saved with
// that text in its serial field belongs to this phone.
ConnectedPhone phoneWith(const DeviceDetails &d) {
  return ConnectedPhone(QStringLiteral("usb-1-4"), nullptr, d, {}, {});
}

} // namespace

TEST(PhoneCenterNames, TheOpenPhoneIsNamedByLocalNameFriendlyNameOrModel) {
  vantorell::testing::FakeClock clock;
  vantorell::testing::ScopedDefaults defaults;
  // These records have to be saved before the names are asked for. The second holds the connection
  // id in place of a serial, and its key ends in a bare bar. The third has a local name that is
  // present but empty, which is not the same stored value as `std::nullopt`.
  PhoneRecords::save({{"ABC", "Pixel", "Google|Pixel 7|ABC", clock.wallNow(), QStringLiteral("Work phone")},
                      {"usb-1-4", "Pixel", "Google|Pixel 7|", clock.wallNow(), QStringLiteral("No serial")},
                      {"EMPTY", "Pixel", "Google|Pixel 7|EMPTY", clock.wallNow(), QString()}});
  // Serial `XYZ` has no record, so those cases fall through to the friendly name, then to the
  // model, and to "your phone" when the model is empty too.
  const struct {
    DeviceDetails details;
    QString name;
  } cases[] = {
      {details("Pixel 7", "ABC", "Pixel"), "Work phone"}, // the local name wins
      {details("Pixel 7", "", "Pixel"), "No serial"},     // looked up by the id without a serial
      {details("Pixel 7", "EMPTY", "Pixel"), "Pixel"},    // an empty local name counts as none
      {details("Pixel 7", "XYZ", "ANDROID"), "Pixel 7"},  // "android" in any case is passed over
      {details("Pixel 7", "XYZ", ""), "Pixel 7"},
      {details("Pixel 7", "XYZ", std::nullopt), "Pixel 7"},
      {details("", "XYZ", std::nullopt), "your phone"},
      {details("Pixel 7", "XYZ", "<b>Anna's</b>"), "<b>Anna's</b>"}, // kept as given
  };
  for (const auto &c : cases)
    EXPECT_EQ(phoneWith(c.details).name(), c.name) << c.details.serial.toStdString();
}

TEST(PhoneCenterOwnerMessage, PrefersTheBusyEntryOfThatOwner) {
  const Owner held{4242, "mtp-helper", "Photo Helper", "Quit Photo Helper.", std::nullopt, std::nullopt};
  const Owner other{77, "sync", "Sync", "Quit Sync.", std::nullopt, std::nullopt};
  const auto entry = [](const QString &id, DeviceSummary::State state, const QString &message,
                        const std::optional<Owner> &owner) {
    DeviceSummary d;
    d.id = id;
    d.state = state;
    d.message = message;
    d.owner = owner;
    return d;
  };
  // The order matters. "a" has a message but isn't busy, and "b" is busy but has no message, so
  // neither can supply the text. "c" stands before "d", so finding the held owner's text in "d"
  // shows that a matching owner outweighs an earlier place in the list.
  const std::vector<DeviceSummary> devices{
      entry("a", DeviceSummary::State::available, "Not this one", std::nullopt),
      entry("b", DeviceSummary::State::busy, "", other),
      entry("c", DeviceSummary::State::busy, "Sync has the other phone.", other),
      entry("d", DeviceSummary::State::busy, "Photo Helper has it.", held),
  };
  EXPECT_EQ(PhoneCenter::ownerMessage(held, devices), "Photo Helper has it.");
  EXPECT_EQ(PhoneCenter::ownerMessage(other, devices), "Sync has the other phone.");
  const Owner stranger{1, "x", "Stranger", "Quit Stranger.", std::nullopt, std::nullopt};
  EXPECT_EQ(PhoneCenter::ownerMessage(stranger, devices), "Sync has the other phone.")
      << "without an entry of its own, the first busy entry with a message";
  // Neither "a" nor "b" has a usable message, so the sentence is built from the owner itself: its
  // name, "has the phone open." and its own advice, "Quit Stranger."
  EXPECT_EQ(PhoneCenter::ownerMessage(stranger, {devices[0], devices[1]}),
            "Stranger has the phone open. Quit Stranger.");
}

TEST(PhoneCenterMockFixture, ChoosesTheDefaultPhoneTheTextOrTheFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("phone.json");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(R"({"model":"From File"})");
  // Closing flushes the buffered bytes, so the read by path further down finds the whole text.
  out.close();
  EXPECT_EQ(MockFixture::fromSetting("1"), std::nullopt);
  EXPECT_EQ(MockFixture::fromSetting("sample"), std::nullopt);
  EXPECT_EQ(MockFixture::fromSetting(R"({"bare":true})"), QByteArray(R"({"bare":true})"));
  EXPECT_EQ(MockFixture::fromSetting(file), QByteArray(R"({"model":"From File"})"));
  EXPECT_EQ(MockFixture::fromSetting(dir.filePath("missing.json")), dir.filePath("missing.json").toUtf8())
      << "nothing at the path: the text itself";
}

// Something at the path that is no file gives no fixture; a file that cannot
// serve is refused with its reason, never replaced by the default phone.
TEST(PhoneCenterMockFixture, WhatIsNoFileGivesNoFixtureAndABadFileIsRefused) {
  QTemporaryDir dir;
  // Nobody ever writes to this pipe. A plain blocking open for reading would wait for a writer and
  // hang the test, so the kind of file has to be found out before it is read.
  const QString fifo = dir.filePath("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString large = dir.filePath("large.json");
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(MockFixture::kMaxFileSize + 1)); // sparse: no disk used
  }
  // Together with the file one byte larger, this pins the boundary: `kMaxFileSize` is accepted and
  // `kMaxFileSize + 1` is refused.
  const QString limit = dir.filePath("limit.json");
  {
    QFile file(limit);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(MockFixture::kMaxFileSize));
  }
  const QString notUtf8 = dir.filePath("latin1.json");
  {
    QFile file(notUtf8);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the quote
    // after it can't continue one, so decoding must fail.
    file.write("{\"model\":\"Caf\xe9\"}");
  }
  for (const QString &path : {fifo, dir.path(), QStringLiteral("/dev/null")})
    EXPECT_EQ(MockFixture::fromSetting(path), std::nullopt) << path.toStdString();
  const struct {
    QString path;
    QString reason;
  } refused[] = {{large, "larger than 64 MiB"}, {notUtf8, "it isn't UTF-8"}};
  for (const auto &c : refused) {
    // `ADD_FAILURE` records the failure without throwing, so the remaining case still runs. An
    // exception not derived from `std::runtime_error` isn't caught here and fails the test.
    try {
      MockFixture::fromSetting(c.path);
      ADD_FAILURE() << c.path.toStdString() << " gave a fixture";
    } catch (const std::runtime_error &error) {
      // The two-argument `arg` fills both places in one pass, so a percent sign in the path can't
      // be taken for a placeholder.
      EXPECT_EQ(QString::fromUtf8(error.what()),
                QStringLiteral("The simulated phone's fixture %1 can't be used: %2.").arg(c.path, c.reason));
    }
  }
  EXPECT_EQ(MockFixture::fromSetting(limit)->size(), MockFixture::kMaxFileSize) << "64 MiB exactly is read";
  // 200,000 photos at 150 bytes each come to 30,000,000 bytes, against a limit of 67,108,864.
  EXPECT_GE(MockFixture::kMaxFileSize, 200000 * 150) << "a camera folder of 200,000 photos fits";
}

TEST(PhoneCenterCableTrouble, MoreThanSixWithinThirtySeconds) {
  const Clock::Instant t0{std::chrono::hours(1)};
  CableTrouble churn;
  // Six events at 0 to 5 s reach the limit without passing it; it takes a seventh inside the
  // window to report trouble.
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(churn.record(t0 + i * 1s));
  EXPECT_TRUE(churn.record(t0 + 30s)) << "the first lies exactly 30 s back: still inside";

  // Without clearing, the events of the first half would still count and the next calls would
  // report trouble too early.
  churn.clear();
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(churn.record(t0));
  EXPECT_FALSE(churn.record(t0 + 31s)) << "the six have left the window";
  // The window now holds the event at 31 s and these five at 32 s, six in all. The one at 33 s is
  // the seventh, so it reports trouble again.
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(churn.record(t0 + 32s));
  EXPECT_TRUE(churn.record(t0 + 33s));
}
