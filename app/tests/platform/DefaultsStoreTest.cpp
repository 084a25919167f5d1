/*
 * Exercises a key-value store kept in a JSON file: values are set through it, the file is read
 * afresh, and the results are compared. Other tests put damaged, forbidden or non-regular files at
 * the path and check whether the store moves them aside or leaves them there. The last ones let
 * two stores, then two processes, write the same file, where no writer may undo the other's keys.
 * The checks that concern the disk come after a reload() or go through a new store on the path,
 * because the store that made a change could answer from memory.
 */
#include "platform/DefaultsStore.h"

#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"
#include "support/WithoutPermissionOverride.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

using namespace vantorell;
using vantorell::testing::FakeClock;
using vantorell::testing::ScopedDefaults;
using vantorell::testing::WithoutPermissionOverride;

namespace {

// Gives an empty array also when the file cannot be opened.
QByteArray contents(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

} // namespace

TEST(DefaultsStore, TypesSurviveAReloadFromDisk) {
  ScopedDefaults defaults;
  // The length is given because the first byte is zero, where the constructor without a length
  // would stop: 2 bytes, the 6 of "phones" and 1 more make 9.
  const QByteArray data("\x00\x01phones\xff", 9);
  // The space and the accented letters need percent-encoding in a URL, so they show whether
  // encoding and decoding match.
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/ann/My Photos/Été"));
  defaults.store().set("bool.true", true);
  defaults.store().set("bool.false", false);
  defaults.store().set("number", 112.5);
  defaults.store().set("integer", 80);
  defaults.store().set("string", "List");
  defaults.store().set("data", data);
  defaults.store().set("url", url);
  EXPECT_TRUE(defaults.store().lastWriteSucceeded());

  defaults.reload();
  DefaultsStore &store = defaults.store();
  EXPECT_EQ(store.boolValue("bool.true"), true);
  EXPECT_EQ(store.boolValue("bool.false"), false);
  EXPECT_EQ(store.doubleValue("number"), 112.5);
  // JSON has a single number type, so what was set as an int is read back as a double.
  EXPECT_EQ(store.doubleValue("integer"), 80.0);
  EXPECT_EQ(store.stringValue("string"), QStringLiteral("List"));
  EXPECT_EQ(store.dataValue("data"), data);
  EXPECT_EQ(store.urlValue("url"), url);
}

TEST(DefaultsStore, AValueReadAsAnotherTypeIsAbsent) {
  ScopedDefaults defaults;
  DefaultsStore &store = defaults.store();
  store.set("bool", false);
  // Zero, false and the text "true" are values that a lenient conversion, such as QVariant's,
  // would turn into one another. The store must answer absent instead.
  store.set("number", 0);
  store.set("string", "true");
  store.set("data", QByteArray("x"));
  store.set("url", QUrl("file:///tmp"));

  EXPECT_FALSE(store.doubleValue("bool")) << "a Bool is never a number";
  EXPECT_FALSE(store.stringValue("bool"));
  EXPECT_FALSE(store.boolValue("number")) << "a number is never a Bool";
  EXPECT_FALSE(store.boolValue("string"));
  EXPECT_FALSE(store.stringValue("data"));
  EXPECT_FALSE(store.urlValue("data"));
  EXPECT_FALSE(store.dataValue("url"));
  EXPECT_FALSE(store.stringValue("url"));
  EXPECT_FALSE(store.boolValue("missing"));
  // contains() goes by the key alone, whatever type the value has.
  EXPECT_TRUE(store.contains("url"));
  EXPECT_FALSE(store.contains("missing"));
}

TEST(DefaultsStore, HandEditedValuesReadAsTheirTypeOrAbsent) {
  struct Case {
    const char *json;
    bool hasBool, hasDouble, hasString, hasData, hasUrl;
  };
  // A value satisfies at most one reader. Data and URLs are objects with a "type" tag, and a
  // missing, wrongly typed, undecodable or empty payload, or an unknown tag, makes the key absent
  // for all five readers.
  const Case cases[] = {
      {R"({"k": true})", true, false, false, false, false},
      {R"({"k": 1})", false, true, false, false, false},
      {R"({"k": "yes"})", false, false, true, false, false},
      {R"({"k": null})", false, false, false, false, false},
      {R"({"k": [1, 2]})", false, false, false, false, false},
      {R"({"k": {"type": "data", "base64": "aGk="}})", false, false, false, true, false},
      {R"({"k": {"type": "data", "base64": "not base64!"}})", false, false, false, false, false},
      {R"({"k": {"type": "data"}})", false, false, false, false, false},
      {R"({"k": {"type": "data", "base64": 5}})", false, false, false, false, false},
      {R"({"k": {"type": "url", "url": "file:///home/ann"}})", false, false, false, false, true},
      {R"({"k": {"type": "url", "url": ""}})", false, false, false, false, false},
      {R"({"k": {"type": "url", "url": "file:///%zz"}})", false, false, false, false, false},
      {R"({"k": {"type": "url", "url": true}})", false, false, false, false, false},
      {R"({"k": {"type": "folder", "url": "file:///x"}})", false, false, false, false, false},
  };
  for (const Case &c : cases) {
    // A new store for each case, so no value or set-aside file carries over to the next.
    ScopedDefaults defaults;
    defaults.handEdit(c.json);
    const DefaultsStore &store = defaults.store();
    EXPECT_EQ(store.boolValue("k").has_value(), c.hasBool) << c.json;
    EXPECT_EQ(store.doubleValue("k").has_value(), c.hasDouble) << c.json;
    EXPECT_EQ(store.stringValue("k").has_value(), c.hasString) << c.json;
    EXPECT_EQ(store.dataValue("k").has_value(), c.hasData) << c.json;
    EXPECT_EQ(store.urlValue("k").has_value(), c.hasUrl) << c.json;
  }
}

TEST(DefaultsStore, AnUnreadableFileIsSetAsideWithTheDateNeverOverwritten) {
  // The time goes into the set-aside file's name. With the clock held still, the name can be
  // written out below, and the second unreadable file meets a name that is already taken.
  FakeClock clock;
  // An object cut short, valid JSON whose top level is an array, and an empty file: each counts as
  // unreadable.
  for (const QByteArray &broken : {QByteArray("{\"view.mode\": \"list\""), QByteArray("[1, 2]"), QByteArray("")}) {
    ScopedDefaults defaults;
    defaults.handEdit(broken);
    const QString aside = defaults.path() + ".unreadable-20240501-120000";
    EXPECT_EQ(contents(aside), broken);
    // The file is moved and not copied, so the path is free for the set() below to start a new
    // one.
    EXPECT_FALSE(QFileInfo::exists(defaults.path()));
    EXPECT_FALSE(defaults.store().contains("view.mode"));

    defaults.store().set("view.mode", "columns");
    EXPECT_EQ(contents(aside), broken) << "the unreadable file stays as it was";
    defaults.reload();
    EXPECT_EQ(defaults.store().stringValue("view.mode"), QStringLiteral("columns"));

    // A second unreadable file within the same second keeps the first one.
    defaults.handEdit("not json");
    EXPECT_EQ(contents(aside), broken);
    // A taken name gets a counter, which begins at 2.
    EXPECT_EQ(contents(aside + "-2"), "not json");
  }
}

TEST(DefaultsStore, AMissingFileIsAnEmptyStoreAndTheFirstSetMakesIt) {
  ScopedDefaults defaults;
  EXPECT_FALSE(QFileInfo::exists(defaults.path()));
  EXPECT_FALSE(defaults.store().contains("anything"));
  defaults.store().set("view.showHidden", true);
  EXPECT_TRUE(QFileInfo::exists(defaults.path()));
  EXPECT_EQ(QDir(QFileInfo(defaults.path()).absolutePath()).entryList(QDir::Files), QStringList{"defaults.json"})
      << "no temporary file is left behind";
}

TEST(DefaultsStore, ANumberWithoutAJsonFormKeepsTheOldValue) {
  ScopedDefaults defaults;
  defaults.store().set("view.tileSize", 120);
  // JSON can write neither NaN nor infinity. Such a set() must leave the key as it was, neither
  // dropping it nor storing null, so 120 is still there after the reload.
  defaults.store().set("view.tileSize", std::numeric_limits<double>::quiet_NaN());
  defaults.store().set("view.tileSize", std::numeric_limits<double>::infinity());
  defaults.reload();
  EXPECT_EQ(defaults.store().doubleValue("view.tileSize"), 120.0);
}

TEST(DefaultsStore, RemoveAndRenameReachTheDisk) {
  ScopedDefaults defaults;
  defaults.store().set("a", "1");
  defaults.store().set("b", QByteArray("2"));
  defaults.store().remove("a");
  // A rename keeps the type along with the value: what was data under "b" must be readable as data
  // under "c".
  defaults.store().rename("b", "c");
  defaults.reload();
  EXPECT_FALSE(defaults.store().contains("a"));
  EXPECT_FALSE(defaults.store().contains("b"));
  EXPECT_EQ(defaults.store().dataValue("c"), QByteArray("2"));
}

TEST(DefaultsStore, WhatIsNoRegularFileIsSetAsideAtOnceNeverRead) {
  FakeClock clock;
  struct Case {
    const char *what;
    // Returns void because the ASSERT macros leave their function with a plain return. A failure
    // inside therefore ends only the callback, and the test runs on.
    std::function<void(const QString &path)> make;
    bool fifo = false;
  };
  const Case cases[] = {
      // A FIFO: opening it to read used to wait for a writer for ever. The
      // writer below comes in a moment; the store must not have waited for it.
      {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, true},
      {"a link to /dev/zero", [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
      {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
      {"a file over the limit",
       [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.resize(DefaultsStore::kLargestFile + 1)); // sparse: nothing is written
       }},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    c.make(path);
    // Fills a FIFO that someone is reading from.
    std::thread writer([path, fifo = c.fifo] {
      if (!fifo)
        return;
      // Gives the constructor below time to reach the FIFO first, so a store that waits for a
      // writer would be caught waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it; without
      // the flag this thread would block and join() would never return. As O_CREAT is absent, a
      // path that has been moved away is not made anew either.
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const char json[] = R"({"view.mode": "list"})";
        // Leaves out the terminating zero, which would not be valid JSON.
        [[maybe_unused]] const ssize_t written = ::write(fd, json, sizeof json - 1);
        ::close(fd);
      }
    });
    DefaultsStore store(path);
    // Joined before the first ASSERT: leaving the loop body while the thread is still joinable
    // would end the program through std::terminate.
    writer.join();
    // A store that had waited for the FIFO would have read "list" from the writer and would
    // contain the key.
    EXPECT_FALSE(store.contains("view.mode")) << c.what;
    const QString aside = path + ".unreadable-20240501-120000";
    // exists() follows links and answers for the target, so isSymLink() is asked as well to see
    // the link itself.
    EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << c.what;
    EXPECT_TRUE(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) << c.what;
    ASSERT_TRUE(store.loadProblem()) << c.what;
    EXPECT_EQ(store.loadProblem()->kind, DefaultsStore::LoadProblem::Kind::setAside) << c.what;
    EXPECT_EQ(store.loadProblem()->aside, aside) << c.what;

    store.set("view.mode", "columns");
    // Setting the old file aside leaves the store fully usable: the next change makes a regular
    // file at the path.
    EXPECT_TRUE(store.lastWriteSucceeded()) << c.what;
    EXPECT_TRUE(QFileInfo(path).isFile()) << c.what;
  }
}

TEST(DefaultsStore, AFileThatMayNotBeReadIsLeftInPlaceAndNeverWritten) {
  ScopedDefaults defaults;
  defaults.handEdit(R"({"view.mode": "list"})");
  const QString path = defaults.path();
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
  {
    // Mode 0 does not stop a process that may override permissions, as root may. Without giving
    // that up for this block the file would be read and no denial would arise.
    WithoutPermissionOverride asAnyone;
    defaults.reload();
    DefaultsStore &store = defaults.store();
    ASSERT_TRUE(store.loadProblem());
    EXPECT_EQ(store.loadProblem()->kind, DefaultsStore::LoadProblem::Kind::denied);
    EXPECT_EQ(store.loadProblem()->path, path);
    EXPECT_TRUE(store.loadProblem()->aside.isEmpty());
    EXPECT_FALSE(store.contains("view.mode"));
    // Changes of the run live in memory.
    store.set("view.tileSize", 150);
    // The failed write is reported, yet the new value stays readable for the rest of the run.
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(store.doubleValue("view.tileSize"), 150.0);
  }
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"defaults.json"})
      << "nothing was set aside";
  // Read permission has to return before contents() can look at the file.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(contents(path), R"({"view.mode": "list"})") << "the file was not overwritten";

  // Once it may be read again, it is read, and the change of the run joins it.
  EXPECT_EQ(defaults.store().stringValue("view.mode"), QStringLiteral("list"));
  // The reload after this finds three keys: "list" from the untouched file, 150 from the time the
  // file was denied, and this one.
  defaults.store().set("view.showHidden", true);
  defaults.reload();
  EXPECT_EQ(defaults.store().stringValue("view.mode"), QStringLiteral("list"));
  EXPECT_EQ(defaults.store().doubleValue("view.tileSize"), 150.0);
  EXPECT_EQ(defaults.store().boolValue("view.showHidden"), true);
}

TEST(DefaultsStore, TwoInstancesKeepEachOthersKeys) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantorell/defaults.json"));
  DefaultsStore first(path);
  first.set("view.mode", "list");
  // Opened while the file holds only view.mode, so everything the first store writes from here on
  // is news to this one.
  DefaultsStore second(path);
  first.set("copy.sameNames", "skip");
  // Writing back only what this store read when it opened would drop copy.sameNames, which the
  // first store has just added.
  second.set("view.tileSize", 150);
  second.remove("view.mode");
  // The same the other way round: the first store once set view.mode itself and must not bring it
  // back after the second removed it.
  first.set("backup.snooze.A", 12.0);

  EXPECT_EQ(first.doubleValue("view.tileSize"), 150.0) << "a read sees the other's write";
  DefaultsStore reread(path);
  EXPECT_FALSE(reread.contains("view.mode"));
  EXPECT_EQ(reread.stringValue("copy.sameNames"), QStringLiteral("skip"));
  EXPECT_EQ(reread.doubleValue("view.tileSize"), 150.0);
  EXPECT_EQ(reread.doubleValue("backup.snooze.A"), 12.0);

  // A transaction is one read-modify-write: a list both extend keeps both.
  auto append = [](DefaultsStore &store, const QString &item) {
    // Lives until the end of the lambda and so spans both the read and the set. Without it, an
    // item that another writer added in between would be overwritten.
    DefaultsStore::Transaction transaction(store);
    const QString list = store.stringValue("list").value_or(QString());
    store.set("list", list + item);
  };
  append(first, "a");
  append(second, "b");
  append(first, "c");
  EXPECT_EQ(DefaultsStore(path).stringValue("list"), QStringLiteral("abc"));
}

// The other writer of the test below, run as a process of its own (a fork
// of this process, whose other threads may hold the allocator's locks,
// could hang before it writes): it says when it is about to write.
constexpr int kEachWriter = 60;
// Carries the file's path to the child process and also marks it as the child: in an ordinary run
// the variable is unset and the writer's test skips itself.
constexpr char kOtherWriter[] = "VANTORELL_TEST_OTHER_WRITER";

TEST(DefaultsStore, OtherWriterOfTheTwoProcessesTest) {
  const QString path = qEnvironmentVariable(kOtherWriter);
  if (path.isEmpty())
    GTEST_SKIP() << "run by ConcurrentWritersInTwoProcessesLoseNoKey";
  DefaultsStore store(path);
  std::fputs("writing\n", stdout);
  // Standard output is a pipe here and so is buffered; without the flush the parent might not see
  // the word until this process ends.
  std::fflush(stdout);
  for (int i = 0; i < kEachWriter; ++i)
    store.set(QStringLiteral("child.%1").arg(i), i);
}

TEST(DefaultsStore, ConcurrentWritersInTwoProcessesLoseNoKey) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantorell/defaults.json"));
  // Makes the file before either writer starts, so both begin from an existing one.
  DefaultsStore(path).set("start", true);
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // In a sharded run the child would inherit these variables, and its single test could fall to
  // another shard. It would then run nothing and never report that it is writing.
  environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  environment.insert(QString::fromLatin1(kOtherWriter), path);
  child.setProcessEnvironment(environment);
  // Only the error channel is forwarded; standard output stays readable for the signal awaited
  // below.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DefaultsStore.OtherWriterOfTheTwoProcessesTest")});
  ASSERT_TRUE(child.waitForStarted(30000));
  // Both write at once: this one starts when the other is about to.
  QByteArray said;
  while (!said.contains("writing")) {
    ASSERT_TRUE(child.waitForReadyRead(60000)) << "the other writer never began";
    // The text is gathered because a pipe may deliver the word in pieces, and the test framework
    // prints lines of its own first.
    said += child.readAllStandardOutput();
  }
  DefaultsStore store(path);
  for (int i = 0; i < kEachWriter; ++i)
    store.set(QStringLiteral("parent.%1").arg(i), i);
  ASSERT_TRUE(child.waitForFinished(60000));
  // Checked before the exit code, which means something only after a normal exit.
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(child.exitCode(), 0);

  // Read by a new store once both writers are done. All 2 × 60 keys must be there; a write based
  // on an outdated read would have erased some of the other's.
  DefaultsStore reread(path);
  for (int i = 0; i < kEachWriter; ++i) {
    EXPECT_EQ(reread.doubleValue(QStringLiteral("child.%1").arg(i)), double(i));
    EXPECT_EQ(reread.doubleValue(QStringLiteral("parent.%1").arg(i)), double(i));
  }
}
