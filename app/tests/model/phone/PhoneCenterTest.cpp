// The phone center over the simulated phone: starting, choosing and opening
// the phone, the states that stand in the way, and the user's disconnect.

#include "PhoneCenterSupport.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/FolderListing.h"
#include "model/phone/MockFixture.h"
#include "model/phone/PhoneRecords.h"

#include <QFile>
#include <QSignalSpy>

#include <stdexcept>

using namespace vantorell;
using namespace vantorell::testing;
using namespace std::chrono_literals;

namespace {

// This names the holding process but gives no pid, so the pid the busy test expects comes from the
// simulated phone. It lists no files either, because that test never looks at a count.
const QByteArray kBusyFixture =
    R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","busy_process":"mtp-helper"})";

} // namespace

TEST_F(PhoneCenterTest, StartOpensThePhoneAndMakesItReady) {
  // Both spies are connected before start(), so their counts take in every signal of the opening,
  // and a state shown briefly between starting and ready would make the first count 2.
  QSignalSpy states(center.get(), &PhoneCenter::stateChanged);
  QSignalSpy revisions(center.get(), &PhoneCenter::revisionChanged);
  EXPECT_EQ(center->state(), PhoneState::starting());
  EXPECT_EQ(center->title(), "Vantorell");
  startReady();

  EXPECT_EQ(center->title(), "Test Phone");
  EXPECT_EQ(center->revision(), 1);
  EXPECT_EQ(revisions.size(), 1);
  EXPECT_EQ(states.size(), 1) << "starting, then ready, with nothing in between";
  // Of the five files in kFixture, IMG_0001.jpg, shot.png and clip.mp4 count, which makes 3;
  // Download/saved.jpg and Documents/notes.txt are left out.
  EXPECT_EQ(center->newCount(), kFixtureNew) << "the Download folder and a text file do not count";
  ASSERT_TRUE(center->phone());
  EXPECT_EQ(center->phone()->id, "mock-1");
  EXPECT_EQ(center->phone()->details.model, "Test Phone");
  EXPECT_EQ(center->phone()->usbSerial, "MOCK0001");
  EXPECT_EQ(center->phone()->storages.size(), 1u);
  EXPECT_EQ(center->battery(), center->phone()->details.battery);
  EXPECT_TRUE(center->battery().has_value());
  ASSERT_EQ(center->devices().size(), 1u);
  // The order matters as much as the calls: the transfer center has to know the phone before it is
  // told that the phone is ready.
  EXPECT_EQ(transfers.calls, (QStringList{"attach mock-1", "ready mock-1"}));
  EXPECT_TRUE(toasts.posted.empty());

  const QList<PhoneRecords::Record> remembered = PhoneRecords::all();
  ASSERT_EQ(remembered.size(), 1);
  // The key joins manufacturer, model and USB serial with bars, so the same model with another
  // serial gets a record of its own.
  EXPECT_EQ(remembered[0].key, "Maker|Test Phone|MOCK0001");
  EXPECT_EQ(remembered[0].serial, "MOCK0001");
  EXPECT_EQ(remembered[0].name, "Test Phone");

  // A second start changes nothing; a refresh of the open phone re-reads its
  // storages and keeps it ready without moving the revision.
  const std::shared_ptr<PhoneManager> manager = center->manager();
  center->start();
  EXPECT_EQ(center->manager(), manager);
  const std::shared_ptr<ConnectedPhone> phone = center->phone();
  finish(center->refresh());
  settle();
  EXPECT_EQ(center->phone(), phone);
  EXPECT_EQ(center->revision(), 1);
  // The gate has counted since before start(), so 1 means that neither the second start nor the
  // refresh opened the phone again.
  EXPECT_EQ(gate.count("open"), 1);
}

TEST_F(PhoneCenterTest, TheManagerIsMadeOffTheMainThread) {
  // The hold is set before start(), or the call could pass the probe first. The probe runs after
  // the call itself, so the manager already exists on the pool thread but has not reached the
  // center.
  gate.hold("manager");
  const ScopedEnv mock("VANTORELL_MOCK", kFixture);
  // The setup is done by hand because the fixture's own start() waits for a manager or a failure,
  // and neither can arrive while the gate holds the call.
  PhoneCenterAccess::setProbe(*center, gate.probe());
  center->start();
  // start() came back while the manager is still being made, and the event
  // loop runs meanwhile.
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  // A result already posted to the main thread would be delivered here, so the missing manager
  // below shows that it is held back and not merely undelivered.
  QCoreApplication::processEvents();
  EXPECT_FALSE(center->manager());
  EXPECT_EQ(center->state(), PhoneState::starting());
  center->start();
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  EXPECT_EQ(gate.count("manager"), 1) << "a second start while the first runs makes no second manager";
}

TEST_F(PhoneCenterTest, TheMockSettingChoosesThePhone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("phone.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kFixture);
  // Closing writes out the buffered bytes; the center opens the same path itself and would
  // otherwise risk reading an incomplete fixture.
  file.close();
  const struct {
    QByteArray setting;
    QString model;
  } cases[] = {{"1", "Pixel 7 (mock)"}, {"sample", "Pixel 7 (mock)"}, {path.toUtf8(), "Test Phone"}};
  for (const auto &c : cases) {
    // Each case needs a new center, since start() on one that already has a manager changes
    // nothing. startReady() then puts the gate's probe on the new center.
    center = std::make_unique<PhoneCenter>();
    startReady(c.setting);
    ASSERT_TRUE(center->phone()) << c.setting.toStdString();
    EXPECT_EQ(center->phone()->details.model, c.model) << c.setting.toStdString();
  }
}

TEST_F(PhoneCenterTest, AFixtureFileTooLargeLeavesTheCenterFailedWithTheReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("big-phone.json");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused, so this also pins the
    // limit itself as allowed or not by a single byte.
    ASSERT_TRUE(file.resize(MockFixture::kMaxFileSize + 1)); // sparse: no disk used
  }
  // startReady() would wait for a ready state that never comes; start() also stops waiting once
  // the center has failed.
  start(path.toUtf8());
  EXPECT_EQ(center->state().kind(), PhoneState::Kind::failed);
  EXPECT_EQ(center->state().message(), "The simulated phone's fixture " + path + " can't be used: larger than 64 MiB.");
  EXPECT_FALSE(center->phone()) << "no default phone in its place";
}

TEST_F(PhoneCenterTest, AManagerThatCannotBeMadeLeavesTheCenterFailed) {
  // The misspelt literal makes the fixture invalid JSON, so making the manager fails on the pool
  // and the error has to travel back into the state.
  start(R"({"bare":tru})");
  EXPECT_EQ(center->state().kind(), PhoneState::Kind::failed);
  EXPECT_EQ(center->state().name(), "Vantorell");
  // Only the prefix is compared, because the rest is the parser's own wording.
  EXPECT_TRUE(center->state().message().startsWith("fixture: ")) << center->state().message().toStdString();
  EXPECT_FALSE(center->manager());
  EXPECT_EQ(center->title(), "Vantorell");
  finish(center->refresh());
  // With no manager there is no simulated phone to take the command, and the call must still
  // return without starting a refresh.
  center->mock(R"({"cmd":"unplug"})");
  settle();
  EXPECT_EQ(gate.count("devices"), 0) << "nothing refreshes without a manager";
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(PhoneCenterTest, ABusyPhoneIsPolledUntilItIsFree) {
  start(kBusyFixture);
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::busy); }));
  settle();
  EXPECT_EQ(center->state().name(), "Test Phone");
  ASSERT_TRUE(center->state().owner());
  EXPECT_EQ(center->state().owner()->pid, 4242);
  EXPECT_EQ(center->state().owner()->process, "mtp-helper");
  EXPECT_EQ(center->title(), "Test Phone");
  EXPECT_FALSE(center->phone());

  const int refreshes = gate.count("devices");
  clock.advance(2s);
  // The count rises on a pool thread, so it is waited for; settle() then lets the answer reach the
  // center before the state is checked.
  ASSERT_TRUE(waitUntil([&] { return gate.count("devices") == refreshes + 1; }));
  settle();
  EXPECT_TRUE(center->state().is(PhoneState::Kind::busy));
  EXPECT_EQ(clock.sleepers(), 1) << "one poll pending at a time";

  mock(R"({"cmd":"free"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  EXPECT_EQ(center->revision(), 1);
  // A full poll interval passes so that a poll still asleep from the busy time would wake; none
  // may be waiting afterwards.
  clock.advance(2s);
  settle();
  EXPECT_EQ(clock.sleepers(), 0) << "polling ends at ready";
}

TEST_F(PhoneCenterTest, TheMtpPhoneIsOpenedBesideAChargingOnlyOne) {
  startReady(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","charging_only":true})");
  ASSERT_EQ(center->devices().size(), 2u);
  EXPECT_EQ(center->devices()[1].state, DeviceSummary::State::chargingOnly);
  EXPECT_EQ(center->phone()->id, "mock-1");

  // With the MTP phone gone only the charging-only one is left: its state,
  // with its listed name, and no poll.
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::chargingOnly); }));
  settle();
  EXPECT_EQ(center->state(), PhoneState::chargingOnly("Galaxy (mock)", false));
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(PhoneCenterTest, DisconnectKeepsThePhoneClosedUntilItComesBackOrIsAskedFor) {
  startReady();
  center->disconnect();
  // This is checked without settling: disconnect() changes the state, lets the phone go and
  // detaches it before it returns.
  EXPECT_EQ(center->state(), PhoneState::closed("Test Phone"));
  EXPECT_EQ(center->title(), "Test Phone");
  EXPECT_FALSE(center->phone());
  EXPECT_FALSE(center->newCount());
  EXPECT_FALSE(center->battery());
  EXPECT_TRUE(center->userClosed().contains("mock-1"));
  EXPECT_EQ(transfers.calls.last(), "detach mock-1");
  EXPECT_TRUE(toasts.posted.empty()) << "the user's own disconnect is not announced";

  // The phone is still listed, so this refresh would open it if the center did not look at
  // userClosed(); the open count staying at 1 proves that it did not try.
  finish(center->refresh());
  settle();
  EXPECT_EQ(center->state(), PhoneState::closed("Test Phone"));
  EXPECT_EQ(gate.count("open"), 1);

  // Unplugging forgets the close; plugging in opens it again.
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::noPhone(); }));
  EXPECT_FALSE(center->userClosed().contains("mock-1"));
  mock(R"({"cmd":"plug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();

  // Connect Again opens it at once, on a fresh session.
  const std::shared_ptr<ConnectedPhone> before = center->phone();
  center->disconnect();
  center->connectAgain();
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  ASSERT_TRUE(center->phone());
  EXPECT_NE(center->phone(), before);
  EXPECT_EQ(center->state(), PhoneState::ready());
  EXPECT_TRUE(toasts.posted.empty());

  // Nothing open: nothing to do.
  center->disconnect();
  center->disconnect();
  EXPECT_EQ(center->state(), PhoneState::closed("Test Phone"));
}

TEST_F(PhoneCenterTest, AnotherPhoneIsOpenedOnlyAfterTheOldOneIsLetGo) {
  startReady(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","charging_only":true})");
  // Pretend the charging-only phone, which stays listed, is the open one.
  const std::shared_ptr<ConnectedPhone> open = center->phone();
  // setPhone() also advances the opening number, so late events of the real opening count as
  // stale. The device is shared with mock-1; only the id differs, and it matches the listed
  // charging-only phone.
  PhoneCenterAccess::setPhone(*center, std::make_shared<ConnectedPhone>("mock-charging", open->device, open->details,
                                                                        open->storages, std::nullopt));
  // Clearing drops the calls made so far, so the list below holds just what the refresh causes,
  // with the detach first.
  transfers.calls.clear();
  finish(center->refresh());
  settle();
  // The new phone is announced ready too, although the state stayed ready:
  // a backup may be waiting for it.
  EXPECT_EQ(transfers.calls, (QStringList{"detach mock-charging", "attach mock-1", "ready mock-1"}));
  EXPECT_EQ(center->phone()->id, "mock-1");
  EXPECT_TRUE(toasts.posted.empty()) << "the old phone is still there: no notice";
}

TEST_F(PhoneCenterTest, ThePhonesOwnNameIsShownAsItsFileNamesAre) {
  startReady();
  const std::shared_ptr<ConnectedPhone> open = center->phone();
  ASSERT_TRUE(open);
  // An ordinary name stays as it is. U+202E would reverse the text shown after it and a lone
  // U+00A0 would look like no name, so both are shown as their code points.
  const struct {
    QString name;
    QString shown;
  } cases[] = {
      {QStringLiteral("Pixel 7"), QStringLiteral("Pixel 7")},
      {QStringLiteral("evil\u202Etxt"), QStringLiteral("evil‹U+202E›txt")},
      {QStringLiteral("\u00A0"), QStringLiteral("‹U+00A0›")},
  };
  for (const auto &named : cases) {
    SCOPED_TRACE(named.shown.toStdString());
    DeviceDetails details = open->details;
    details.friendlyName = named.name;
    PhoneCenterAccess::setPhone(
        *center, std::make_shared<ConnectedPhone>("mock-1", open->device, details, open->storages, std::nullopt));
    EXPECT_EQ(center->phone()->name(), named.name) << "the exact name is kept";
    EXPECT_EQ(center->title(), named.shown);
    // The raw name is passed in, so the error text has to do the same replacement itself and end
    // up matching the title.
    EXPECT_EQ(FolderListing::readErrorText(std::runtime_error("no answer"), center->phone()->name()),
              named.shown + QStringLiteral(" didn't answer. no answer"));
  }
}

// A job that ended because the phone didn't answer puts the open phone in the
// state that says so; the center polls it while it stays silent and is ready
// again, with the same phone and a new revision, once it answers. A phone
// that isn't the open one, or a center not ready, is left as it is.
TEST_F(PhoneCenterTest, APhoneThatStoppedAnsweringSaysSoUntilItAnswers) {
  startReady();
  const std::shared_ptr<ConnectedPhone> phone = center->phone();
  const QString message = QStringLiteral("The phone didn't answer in time");
  // This copy has the same id and device as the open phone, so ignoring it shows that the center
  // compares the phone object and not its id.
  const auto other =
      std::make_shared<ConnectedPhone>(phone->id, phone->device, phone->details, phone->storages, phone->usbSerial);
  center->stoppedAnswering(other, message);
  EXPECT_EQ(center->state(), PhoneState::ready()) << "not the open phone";

  // The phone falls silent before the report; otherwise the first poll would get an answer and end
  // the failed state at once.
  mock(R"({"cmd":"silent"})");
  center->stoppedAnswering(phone, message);
  EXPECT_EQ(center->state(), PhoneState::failed("Test Phone", message));
  EXPECT_EQ(center->title(), "Test Phone");
  // The poll of an open phone shows in its storage checks, so those are counted here and not the
  // openings.
  const int checks = gate.count("storages");
  clock.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return gate.count("storages") == checks + 1; }));
  settle();
  EXPECT_EQ(center->state().kind(), PhoneState::Kind::failed) << "still silent";
  EXPECT_EQ(center->state().message(), message);
  EXPECT_EQ(clock.sleepers(), 1) << "polled again";
  center->stoppedAnswering(phone, message);
  EXPECT_EQ(clock.sleepers(), 1) << "a second job's failure starts no second poll";

  mock(R"({"cmd":"answer"})");
  clock.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  EXPECT_EQ(center->phone(), phone);
  // Recovery moves the revision from 1 to 2, unlike the plain refresh of a ready phone in the
  // first test, which leaves it at 1.
  EXPECT_EQ(center->revision(), 2);
  EXPECT_EQ(gate.count("open"), 1) << "the open phone is kept";
}
