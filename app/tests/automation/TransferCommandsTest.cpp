// The script's sheet, popover and transfer commands over the simulated phone,
// on the fake clock.
#include "PhoneCommandsSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"

#include "automation/AutomationCommands.h"
#include "automation/TransferCommands.h"

#include "model/browser/BrowserModelSupport.h"
#include "model/transfer/TransferCenter.h"

#include "support/FakeDialogs.h"
#include "support/FakeNotifications.h"
#include "support/FakeTaskbarSink.h"
#include "support/FakeTransferCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace vantorell::testing {
namespace {

// Runs the transfer commands against a real TransferCenter, while copies to the phone,
// notifications, the taskbar and dialogs are replaced by recording fakes.
class TransferCommandsTest : public CommandSetTest {
protected:
  // Twenty photos that the simulated phone sends slowly (0.5 s each).
  static QByteArray slowTransferFixture() {
    // At 100000 bytes per second a file of 50000 bytes takes half a second, so the whole folder
    // needs about ten seconds and a job is still running when a test pauses or cancels it.
    QByteArray json = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","speed":100000,"files":[)";
    for (int i = 0; i < 20; ++i)
      json += (i ? "," : "") + QByteArray(R"({"path":"Slow/p)") + QByteArray::number(i) + R"(.jpg","size":50000})";
    return json + "]}";
  }

  // The commands find the transfer center through this global pointer. The destructor's body
  // clears it before the member is destroyed, so it does not outlive what it points to.
  TransferCommandsTest() { automation::setScriptTransferCenter(&transfers); }
  ~TransferCommandsTest() override { automation::setScriptTransferCenter(nullptr); }

  void TearDown() override {
    // The phone is detached and pending events are run before the base fixture takes its own parts
    // down.
    transfers.detach(QStringLiteral("mock-1"));
    spin();
    CommandSetTest::TearDown();
  }

  // The outcome tells whether the command set knew the word and how much fake time the command
  // took.
  Outcome run(const QString &word, const QString &argument = {}) {
    return runWith(automation::transferCommand, word, argument);
  }

  // A window over the phone center that lists `entries` (no phone needed).
  void listing(const std::vector<Entry> &entries) {
    // A model that already exists is kept and only its entries are replaced, so a test can call
    // this repeatedly without losing the sheets or the selection state it is checking.
    if (!model)
      model = std::make_unique<BrowserModel>(*center);
    BrowserModelAccess::setEntries(*model, entries);
  }

  // The handle, not the name, is what tells entries apart in these tests: entry(5, {}).id()
  // selects the entry that was listed as entry(5, "d.jpg").
  static Entry entry(std::uint32_t handle, const QString &name, bool folder = false) {
    Entry made;
    made.storageId = 0x00010001;
    made.handle = handle;
    made.name = name;
    made.path = QStringLiteral("/DCIM/") + name;
    made.isFolder = folder;
    made.kind = folder ? QStringLiteral("folder") : QStringLiteral("image");
    return made;
  }

  // A file that cannot be opened gives the same empty answer as an empty file, so the tests
  // compare against contents that are not empty.
  static QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Members are destroyed in reverse order, so the transfer center, declared last, goes before the
  // fakes above it.
  FakeTaskbarSink taskbar;
  FakeNotifications notifications;
  FakeTransferCenter phoneCopies;
  TransferCenter transfers;
};

TEST_F(TransferCommandsTest, UnknownWordsAnswerFalseAtOnce) {
  listing({});
  // "Sheet" differs from a known word only by its capital, which shows that words are matched with
  // their case.
  for (const char *word : {"backup-sheet", "Sheet", "wait", "bogus"}) {
    const Outcome outcome = run(QString::fromUtf8(word));
    EXPECT_FALSE(outcome.known) << word;
    EXPECT_EQ(outcome.took, 0ms) << word;
  }
}

TEST_F(TransferCommandsTest, WaitIdleWaitsForActiveJobsAtMostAHundredChecks) {
  // Nothing runs: one check, then the final pause.
  EXPECT_EQ(run(QStringLiteral("wait-idle")).took, 300ms);

  // From here the idle wait is checked against a real job, which needs a phone attached to the
  // transfer center and a folder with files to copy.
  openWindow(slowTransferFixture());
  transfers.attach(center->phone());
  model->go(folder(QStringLiteral("/Slow")));
  settle();
  ASSERT_EQ(model->rows().entries().size(), 20u);
  QTemporaryDir into;
  // Nothing is selected, and the copy still starts as one job. The command returns without waiting
  // for it, hence no time taken.
  EXPECT_EQ(run(QStringLiteral("copy-to-computer"), into.path()).took, 0ms);
  ASSERT_EQ(transfers.jobs().size(), 1u);
  const TransferCenter::JobPtr job = transfers.jobs().front();
  EXPECT_EQ(job->destination(), QUrl::fromLocalFile(into.path()));

  // A paused job counts as active: every check finds it, and it stays paused.
  EXPECT_EQ(run(QStringLiteral("pause-all")).took, 0ms);
  // The command only asks for the pause; the job reaches the paused state later, so the test has
  // to wait for it.
  ASSERT_TRUE(waitUntil([&] { return job->snapshot().state == JobSnapshot::State::paused; }));
  // The job never becomes idle, so all the checks are used up: 100 checks of 100 ms and the final
  // 300 ms make 10.3 s. The argument has no effect.
  EXPECT_EQ(run(QStringLiteral("wait-idle"), QStringLiteral("ignored")).took, 100 * 100ms + 300ms);
  EXPECT_EQ(job->snapshot().state, JobSnapshot::State::paused);

  EXPECT_EQ(run(QStringLiteral("resume-all")).took, 0ms);
  ASSERT_TRUE(waitUntil([&] { return job->snapshot().state == JobSnapshot::State::running; }));

  // Once it ends, the first check ends the wait.
  transfers.cancel(*job);
  // Cancelling also takes effect later, and wait-idle would count the job as active until it has
  // really ended.
  ASSERT_TRUE(waitUntil([&] { return !job->running(); }));
  EXPECT_EQ(run(QStringLiteral("wait-idle")).took, 300ms);
  EXPECT_EQ(run(QStringLiteral("pause-all")).took, 0ms);
  // Gives a wrongly sent pause the chance to change the state before it is read.
  spin();
  EXPECT_EQ(job->snapshot().state, JobSnapshot::State::cancelled) << "finished jobs are left alone";
}

// Scripts written before the copy and the drop had this desktop's words still
// run: the older word of each reaches the same command.
TEST_F(TransferCommandsTest, TheCopyAndTheDropAnswerToTheirOlderWordsToo) {
  // With no window open and no argument the drop is still a known word and keeps its full pause of
  // 1.5 s.
  for (const char *word : {"launcher-drop", "dock-drop"}) {
    const Outcome outcome = run(QString::fromUtf8(word));
    EXPECT_TRUE(outcome.known) << word;
    EXPECT_EQ(outcome.took, 1500ms) << word;
  }

  openWindow(slowTransferFixture());
  transfers.attach(center->phone());
  model->go(folder(QStringLiteral("/Slow")));
  settle();
  for (const char *word : {"copy-to-computer", "copy-to-mac"}) {
    // Each word copies into a directory of its own, which is how its job is recognised below.
    QTemporaryDir into;
    const Outcome outcome = run(QString::fromUtf8(word), into.path());
    EXPECT_TRUE(outcome.known) << word;
    EXPECT_EQ(outcome.took, 0ms) << word;
    const std::vector<TransferCenter::JobPtr> jobs = transfers.jobs();
    // The list can still hold the job of the word before, so the job is looked up by its
    // destination and not by its position.
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const TransferCenter::JobPtr &job) {
      return job->destination() == QUrl::fromLocalFile(into.path());
    });
    ASSERT_NE(job, jobs.end()) << word;
    transfers.cancel(**job);
    // The job has to end before this round's temporary directory is removed at the end of the loop
    // body.
    ASSERT_TRUE(waitUntil([&] { return !(*job)->running(); })) << word;
  }
}

TEST_F(TransferCommandsTest, ConflictFileTakesTheCopysLocalNameAndNeverLandsOutsideItsFolder) {
  QTemporaryDir root;
  const QString outside = root.filePath(QStringLiteral("outside.txt"));
  {
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  // The target lies two levels below the root, so a name such as "../escape.bin" that was not
  // cleaned would land in "Here", where the listing after the loop would show it.
  const QString dir = root.filePath(QStringLiteral("Here/deeper"));
  ASSERT_TRUE(QDir().mkpath(dir));
  // A link in the folder that points outside it, named as a phone file.
  ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/link.jpg")));

  // A slash in the phone's name becomes "_" while the dots before it stay, so "../escape.bin"
  // gives ".._escape.bin". A name that is nothing but ".." becomes "_" as a whole.
  const struct {
    const char *phoneName;
    const char *written;
  } cases[] = {
      {"../escape.bin", ".._escape.bin"}, {"a/b.jpg", "a_b.jpg"},     {"..", "_"},
      {"link.jpg", "link.jpg"},           {"plain.jpg", "plain.jpg"},
  };
  std::uint32_t handle = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.phoneName);
    // The counter is raised before use, so the files get handles 2 to 6 and none shares handle 1
    // with the folder.
    const Entry file = entry(++handle, QString::fromUtf8(c.phoneName));
    // A folder comes first in the listing; the question is about a file.
    listing({entry(1, QStringLiteral("Camera"), true), file});
    const Outcome outcome = run(QStringLiteral("sheet"), QStringLiteral("conflict ") + dir);
    EXPECT_TRUE(outcome.known);
    EXPECT_EQ(outcome.took, 700ms);

    const QString target = dir + QLatin1Char('/') + QString::fromUtf8(c.written);
    const QFileInfo written(target);
    // For "link.jpg" this means the link itself was replaced by a regular file; writing through it
    // would have changed the file outside.
    EXPECT_TRUE(written.isFile() && !written.isSymLink());
    EXPECT_EQ(contents(target), QByteArray(1234, '\0'));
    // Asserted and not just expected, because the next lines read through the sheet.
    ASSERT_TRUE(model->sheets().sheet());
    EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::conflict);
    const ConflictQueue &conflicts = model->sheets().questions();
    // The queue holds the same question twice, so answering one leaves another pending.
    ASSERT_EQ(conflicts.pending.size(), 2u);
    EXPECT_EQ(conflicts.pending[0], conflicts.pending[1]);
    EXPECT_EQ(conflicts.pending[0].entry, file);
    EXPECT_EQ(conflicts.pending[0].existing, QUrl::fromLocalFile(target));
    EXPECT_EQ(conflicts.entries, std::vector<Entry>{file});
    EXPECT_EQ(conflicts.destination, QUrl::fromLocalFile(dir));
    // The questions start without any answer given: no choice per file, none for all of them, and
    // the originals are kept.
    EXPECT_TRUE(conflicts.perFile.isEmpty());
    EXPECT_FALSE(conflicts.applyToAll);
    EXPECT_FALSE(conflicts.deleteAfter);
    EXPECT_TRUE(conflicts.reveal);
  }
  // The text written before the loop is unchanged, so no case reached the link's target.
  EXPECT_EQ(contents(outside), QByteArray("keep"));
  // Hidden entries have to be included, because ".._escape.bin" starts with a dot and would be
  // left out of the count otherwise.
  const auto everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
  EXPECT_EQ(QDir(root.path()).entryList(everything),
            (QStringList{QStringLiteral("Here"), QStringLiteral("outside.txt")}));
  EXPECT_EQ(QDir(root.filePath(QStringLiteral("Here"))).entryList(everything), QStringList{QStringLiteral("deeper")});
  // Five cases leave five files: link.jpg took the place of the link and did not add an entry.
  EXPECT_EQ(QDir(dir).entryList(everything).size(), 5) << "no temporary file is left behind";

  // Without a folder, or without a file entry, nothing is written or shown.
  model->sheets().setSheet(std::nullopt);
  // The sheet left by the last case was closed just above, so a sheet found at the end could only
  // come from these two runs. Both still take the normal pause.
  EXPECT_EQ(run(QStringLiteral("sheet"), QStringLiteral("conflict")).took, 700ms);
  listing({entry(1, QStringLiteral("Camera"), true)});
  // The folder named here does not exist, and it must not be created when the listing has no file
  // to ask about.
  EXPECT_EQ(run(QStringLiteral("sheet"), QStringLiteral("conflict ") + root.filePath(QStringLiteral("new"))).took,
            700ms);
  EXPECT_FALSE(model->sheets().sheet());
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("new"))));
}

TEST_F(TransferCommandsTest, SheetWordsOpenOrCloseTheWindowsSheets) {
  // Four entries, so that the limit of three can be seen: d.jpg is the one left out until it is
  // selected.
  listing({entry(2, QStringLiteral("a.jpg")), entry(3, QStringLiteral("b.jpg")), entry(4, QStringLiteral("c.jpg")),
           entry(5, QStringLiteral("d.jpg"))});
  // Without a selection the copy sheet offers the first three visible.
  EXPECT_EQ(run(QStringLiteral("sheet"), QStringLiteral("copy")).took, 700ms);
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::copyToComputer);
  EXPECT_EQ(namesOf(model->sheets().sheet()->entries), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

  // A selection replaces the first-three rule entirely, so only d.jpg is offered.
  model->selection().setIds({entry(5, {}).id()});
  run(QStringLiteral("sheet"), QStringLiteral("copy"));
  EXPECT_EQ(namesOf(model->sheets().sheet()->entries), QStringList{"d.jpg"});
  run(QStringLiteral("sheet"), QStringLiteral("rename"));
  // Renaming opens no sheet of its own; the selected entry is put into renaming in the listing.
  EXPECT_EQ(model->edits().renaming(), entry(5, {}).id());

  // No argument, or one it does not know, closes the sheet.
  for (const char *argument : {"", "bogus"}) {
    // A sheet is opened before each round, since closing could not be told from doing nothing
    // otherwise.
    model->sheets().setSheet(BrowserSheet::backup());
    EXPECT_EQ(run(QStringLiteral("sheet"), QString::fromUtf8(argument)).took, 700ms);
    EXPECT_FALSE(model->sheets().sheet()) << argument;
  }
}

TEST_F(TransferCommandsTest, SheetImportReadsThePendingItemsAndSurvivesAClosedWindow) {
  openWindow();
  EXPECT_EQ(run(QStringLiteral("sheet"), QStringLiteral("import")).took, 700ms);
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::importNew);
  // Only the new items of the fixture are offered. The cast makes the unsigned size comparable
  // with the signed constant.
  EXPECT_EQ(std::int64_t(model->sheets().sheet()->entries.size()), kFixtureNew);

  // The window closes while the phone answers: the sheet is not shown and
  // the command still ends with its pause.
  model->sheets().setSheet(std::nullopt);
  // The command is started directly and not through run(), because the test has to act while the
  // task is still suspended.
  Task<bool> task = automation::transferCommand({QStringLiteral("sheet"), QStringLiteral("import"), model.get()});
  // Destroys the model that the suspended command was given, so the command has to notice this
  // before it shows the sheet.
  model.reset();
  // Twenty steps of 100 ms give 2 s of fake time, well above the 700 ms pause, and the bound keeps
  // a command that hangs from blocking the test.
  for (int step = 0; step < 20 && !task.isReady(); ++step) {
    settle();
    clock.advance(100ms);
  }
  ASSERT_TRUE(task.isReady());
  // The word still counts as known although its window is gone.
  EXPECT_TRUE(finish(std::move(task)));
}

TEST_F(TransferCommandsTest, PopoverShowsAtMostOneAndInfoNeedsAnEntry) {
  listing({});
  // Both popovers are switched on by hand, a state the commands themselves do not leave, to show
  // that one command clears them all.
  model->setShowTransfers(true);
  model->setShowMe(true);
  EXPECT_EQ(run(QStringLiteral("popover"), QStringLiteral("info")).took, 700ms);
  EXPECT_FALSE(model->showTransfers());
  EXPECT_FALSE(model->showMe());
  EXPECT_FALSE(model->sheets().infoEntry()) << "an empty folder has no entry to show";

  // The file is listed first on purpose. The visible order puts folders first, so the info is
  // about Camera and not about b.jpg.
  listing({entry(3, QStringLiteral("b.jpg")), entry(2, QStringLiteral("Camera"), true)});
  run(QStringLiteral("popover"), QStringLiteral("info"));
  ASSERT_TRUE(model->sheets().infoEntry());
  EXPECT_EQ(model->sheets().infoEntry()->name, QStringLiteral("Camera")) << "the first visible entry";

  run(QStringLiteral("popover"), QStringLiteral("transfers"));
  EXPECT_TRUE(model->showTransfers());
  EXPECT_FALSE(model->showMe());
  EXPECT_FALSE(model->sheets().infoEntry());
  run(QStringLiteral("popover"), QStringLiteral("show-me"));
  EXPECT_FALSE(model->showTransfers());
  EXPECT_TRUE(model->showMe());
  // Without an argument no popover is opened and the one that was open is closed.
  EXPECT_EQ(run(QStringLiteral("popover")).took, 700ms);
  EXPECT_FALSE(model->showMe());
}

TEST_F(TransferCommandsTest, CopyToPhoneWithSdGoesToTheCardsFolder) {
  // The "sd:" prefix puts x.mp3 on the card, so the copy below meets a name that is already taken
  // there.
  openWindow(fixtureWith({QStringLiteral("DCIM/a.jpg"), QStringLiteral("sd:Music/x.mp3")}, true));
  const auto &storages = center->phone()->storages;
  // The card is recognised by its removable flag, and its storage id is what the copy has to
  // carry.
  const auto card = std::find_if(storages.begin(), storages.end(), [](const Storage &s) { return s.removable; });
  ASSERT_NE(card, storages.end());

  // A script cannot answer a question about names already taken (x.mp3 is
  // on the card): with "Ask what to do" its copy starts at once and keeps
  // both.
  Prefs::setSameNames(SameNames::ask);
  FakeDialogs dialogs;
  // The list is split at commas. The empty part between the two commas is dropped and the space in
  // "b dir" is kept, so three files remain; " to sd:Music" becomes the folder "/Music" on the
  // card.
  EXPECT_EQ(run(QStringLiteral("copy-to-phone"), QStringLiteral("/tmp/a.txt,,/tmp/b dir,/tmp/x.mp3 to sd:Music")).took,
            0ms);
  ASSERT_EQ(phoneCopies.copies.size(), 1u);
  EXPECT_EQ(phoneCopies.copies[0].urls, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                                                     QUrl::fromLocalFile(QStringLiteral("/tmp/b dir")),
                                                     QUrl::fromLocalFile(QStringLiteral("/tmp/x.mp3"))}));
  EXPECT_EQ(phoneCopies.copies[0].storage, card->id);
  EXPECT_EQ(phoneCopies.copies[0].folder, QStringLiteral("/Music"));
  EXPECT_EQ(phoneCopies.copies[0].sameNames, SameNames::keepBoth);
  // A question could also come up later, so events are run before checking that no dialog was
  // asked for.
  settle();
  EXPECT_TRUE(dialogs.asked.empty());

  // Without " to sd:" the files go to the window's folder; a relative path
  // counts from the current folder.
  run(QStringLiteral("copy-to-phone"), QStringLiteral("notes.txt to Music"));
  ASSERT_EQ(phoneCopies.copies.size(), 2u);
  // The " to Music" part is taken off the file name, yet it does not choose a folder, as the two
  // checks after this show.
  EXPECT_EQ(phoneCopies.copies[1].urls,
            QList<QUrl>{QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("notes.txt")))});
  EXPECT_EQ(phoneCopies.copies[1].storage, model->location()->storage());
  EXPECT_EQ(phoneCopies.copies[1].folder, model->location()->path());
  EXPECT_EQ(phoneCopies.copies[1].sameNames, SameNames::keepBoth);
}

// Without a card the folder named after "sd:" is dropped too: the files go to the root shown by
// the window, not to a "Music" folder on the phone's own storage.
TEST_F(TransferCommandsTest, CopyToPhoneWithSdButNoCardGoesToTheWindowsFolder) {
  openWindow(fixtureWith({QStringLiteral("DCIM/a.jpg")}));
  run(QStringLiteral("copy-to-phone"), QStringLiteral("/tmp/a.txt,/tmp/b.txt to sd:Music"));
  ASSERT_EQ(phoneCopies.copies.size(), 1u);
  EXPECT_EQ(phoneCopies.copies[0].urls.size(), 2);
  EXPECT_EQ(phoneCopies.copies[0].storage, firstStorage());
  EXPECT_EQ(phoneCopies.copies[0].folder, QStringLiteral("/"));
}

} // namespace
} // namespace vantorell::testing
