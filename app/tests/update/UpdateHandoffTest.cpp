// Secrets handed to the update helper: the JSON form, and the launch that
// writes it and forgets the items once the helper has taken them over.
#include "platform/ProcessSpawner.h"
#include "update/HelperLaunch.h"
#include "update/SecretStore.h"
#include "update/UpdateError.h"

#include "HelperFixture.h"

#include <csignal>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Values that a careless encoding would damage: a zero byte in the middle of the data, which needs
// the explicit length 7, an account outside ASCII, and an empty label with empty data.
const std::vector<UpdateInstaller::HandoffItem> kHandoffItems = {
    {QStringLiteral("com.kelvra.vantorell.sync"), QStringLiteral("alice"), QStringLiteral("Sync token"),
     QByteArray("s3cr\0et", 7)},
    {QStringLiteral("svc"), QStringLiteral("b\u00f6b"), QStringLiteral(""), QByteArray()},
};

// Keeps what it is told in call order, removals as "service/account", so a test can compare which
// items were forgotten. Each add reports 0.
class RecordingSecretStore final : public SecretStore {
public:
  int32_t add(const UpdateInstaller::HandoffItem &item) override {
    added.push_back(item);
    return 0;
  }
  void remove(const QString &service, const QString &account) override { removed << service + "/" + account; }
  std::vector<UpdateInstaller::HandoffItem> added;
  QStringList removed;
};

// A source bundle whose program is `program`.
QString launchSource(const QTemporaryDir &dir, const QByteArray &program) {
  return makeApp(dir.filePath(QStringLiteral("staged/Vantorell.app")), QStringLiteral("1.1.0"), QStringLiteral("200"),
                 QStringLiteral("com.kelvra.vantorell"), program);
}

// The process id and the /nowhere paths are never acted on, because the programs these tests
// launch are shell scripts that at most record their arguments. `credentials` decides whether
// launch writes the items to the helper's input.
UpdateInstaller::Options launchOptions(const QString &source, bool credentials) {
  UpdateInstaller::Options options;
  options.pid = 4242;
  options.source = source;
  options.target = QStringLiteral("/nowhere/Vantorell.app");
  options.credentialsOnStdin = credentials;
  options.log = QStringLiteral("/nowhere/u.log");
  options.result = QStringLiteral("/nowhere/r.json");
  return options;
}

// Records its input and arguments beside itself, then answers `answer`.
QByteArray answeringProgram(const QByteArray &answer) {
  // The script reads its input to the end before it answers, so it gets that far only if the
  // launcher closes the pipe. `answer` becomes part of a printf format: "ok\\n" here reaches the
  // shell as ok\n and is printed with a real line break, and a percent sign would have to be
  // doubled.
  return "#!/bin/sh\n"
         "cat > \"$0.in\"\n"
         "printf '%s\\n' \"$@\" > \"$0.args\"\n"
         "printf '" +
         answer + "'\n";
}

} // namespace

// The seven data bytes, zero byte included, become twelve base64 characters: two groups of three
// bytes and one single byte, hence the "==" at the end.
TEST(UpdateHandoff, EncodesAndDecodesTheList) {
  const QByteArray json = UpdateInstaller::encodeHandoff(kHandoffItems);
  EXPECT_TRUE(json.startsWith("[{\"service\":\"com.kelvra.vantorell.sync\",\"account\":\"alice\","
                              "\"label\":\"Sync token\",\"data\":\"czNjcgBldA==\"}"))
      << json.toStdString();
  EXPECT_EQ(UpdateInstaller::decodeHandoff(json), kHandoffItems);
  // No items still makes a proper JSON list, which launch writes as it is.
  EXPECT_EQ(UpdateInstaller::encodeHandoff({}), QByteArray("[]"));
  // Key order and spacing do not matter; members it does not know neither.
  const QByteArray reordered = R"( [ {"data":"AAE=", "label":"l", "extra": 1, "account":"a", "service":"s"} ] )";
  // "AAE=" stands for the two bytes 00 and 01, so the expected value needs an explicit length as
  // well.
  EXPECT_EQ(UpdateInstaller::decodeHandoff(reordered),
            (std::vector<UpdateInstaller::HandoffItem>{{"s", "a", "l", QByteArray("\x00\x01", 2)}}));
}

// Decoding is all or nothing: one bad element, such as the 5 after a good item, voids the whole
// list. The caller gets an empty list and no exception.
TEST(UpdateHandoff, AnythingElseIsAnEmptyList) {
  // Well-formed JSON whose padding alone already uses up the largest size allowed, so the bracket
  // and the item push it over.
  const QByteArray oversized = "[" + QByteArray(UpdateInstaller::kLargestHandoff, ' ') +
                               R"({"service":"s","account":"a","label":"l","data":""}])";
  const QByteArray cases[] = {
      "not json",
      "",
      R"({"service":"s","account":"a","label":"l","data":""})",
      R"([{"service":"s","account":"a","data":""}])",
      R"([{"service":1,"account":"a","label":"l","data":""}])",
      R"([{"service":"s","account":"a","label":"l","data":"not base64!"}])",
      R"([{"service":"s","account":"a","label":"l","data":"QUJD"}, 5])",
      R"([{"service":"s","account":"a","label":"l","data":"QUJD"}])"
      "trailing",
      QByteArray(200000, '['),
      oversized,
  };
  // Only the first 80 bytes go into the failure message, since some inputs are very long.
  for (const QByteArray &input : cases)
    EXPECT_TRUE(UpdateInstaller::decodeHandoff(input).empty()) << input.left(80).toStdString();
  // Collapsing the padding to one space makes the same list decode, which shows that its size was
  // the only reason for the refusal.
  EXPECT_EQ(UpdateInstaller::decodeHandoff(oversized.simplified()).size(), 1u);
}

// The bundle keeps its Info.plist and loses only its program. launch must then throw before it
// touches the store, so the application still has its secrets.
TEST(UpdateHandoff, LaunchWithoutAProgramStartsNothing) {
  QTemporaryDir dir;
  RecordingSecretStore store;
  const QString source = launchSource(dir, kRecordingProgram);
  QFile::remove(source + QStringLiteral("/Contents/MacOS/Vantorell"));
  try {
    UpdateInstaller::launch(launchOptions(source, true), kHandoffItems, store);
    FAIL() << "launched";
  } catch (const UpdateError &error) {
    EXPECT_EQ(error.kind(), UpdateError::Kind::install);
    EXPECT_EQ(error.message(), QStringLiteral("The update has no installer."));
  }
  EXPECT_TRUE(store.removed.isEmpty());
}

// Each case launches a script that plays the helper and then looks at what it received and what
// was removed from the store. Only an "ok" line leads to removal; another word or a plain end of
// output leaves the items where they are, and launch still returns a process id.
TEST(UpdateHandoff, ItemsAreForgottenOnlyOnceTheHelperTookThemOver) {
  struct Case {
    const char *name;
    QByteArray program;
    bool credentials;
    std::vector<UpdateInstaller::HandoffItem> items;
    QByteArray expectedInput;
    QStringList expectedRemoved;
  };
  // In the order of kHandoffItems, because the comparison below is by position.
  const QStringList both{"com.kelvra.vantorell.sync/alice", QStringLiteral("svc/b\u00f6b")};
  const std::vector<Case> cases = {
      {"the helper answers ok", answeringProgram("ok\\n"), true, kHandoffItems,
       UpdateInstaller::encodeHandoff(kHandoffItems), both},
      {"the helper answers something else",
       answeringProgram("no\\n"),
       true,
       kHandoffItems,
       UpdateInstaller::encodeHandoff(kHandoffItems),
       {}},
      {"the helper ends without a word",
       answeringProgram(""),
       true,
       kHandoffItems,
       UpdateInstaller::encodeHandoff(kHandoffItems),
       {}},
      {"an empty list is still written", answeringProgram("ok\\n"), true, {}, "[]", {}},
      {"without the flag the input is closed at once", answeringProgram("ok\\n"), false, kHandoffItems, "", {}},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    QTemporaryDir dir;
    RecordingSecretStore store;
    const QString source = launchSource(dir, each.program);
    const auto options = launchOptions(source, each.credentials);
    const pid_t pid = UpdateInstaller::launch(options, each.items, store);
    // Reaps the script, and also guarantees that it has finished writing its files before they are
    // read.
    ProcessSpawner::wait(pid);
    const QString program = source + QStringLiteral("/Contents/MacOS/Vantorell");
    // In the case without the flag the script's cat sees the end of input at once, so the file is
    // empty although items were passed to launch.
    EXPECT_EQ(readFile(program + QStringLiteral(".in")), each.expectedInput);
    // The script prints one argument per line, so this checks both their values and their order.
    EXPECT_EQ(QString::fromUtf8(readFile(program + QStringLiteral(".args"))).split('\n', Qt::SkipEmptyParts),
              options.arguments());
    EXPECT_EQ(store.removed, each.expectedRemoved);
  }
}

// A stopped process keeps its output open, so launch sees neither an answer nor an end of file and
// only the 50 ms deadline can let it return.
TEST(UpdateHandoff, ASilentHelperIsWaitedForOnlySoLong) {
  QTemporaryDir dir;
  RecordingSecretStore store;
  // Reads its input, then stops without answering or closing its output.
  const QString source = launchSource(dir, "#!/bin/sh\ncat > /dev/null\nkill -STOP $$\n");
  const pid_t pid =
      UpdateInstaller::launch(launchOptions(source, true), kHandoffItems, store, std::chrono::milliseconds(50));
  // Silence isn't an error in this form of the call: launch returns the process id and keeps the
  // items.
  EXPECT_TRUE(store.removed.isEmpty());
  ::kill(pid, SIGKILL);
  // SIGKILL also ends a stopped process, so this wait can't hang on it.
  ProcessSpawner::wait(pid);
}

// The install at quit must know that its helper runs: without the helper's
// "ok" in time the launch fails and no helper is left behind.
TEST(UpdateHandoff, AHelperThatMustStartAndDoesntAnswerIsEnded) {
  // No `error` means that launch is expected to return a process id.
  struct Case {
    const char *name;
    QByteArray program;
    std::optional<QString> error;
  };
  // An early end and a wrong answer share one message, as both mean the helper never took up its
  // work. Only a helper that is still there when the time is up gets the other one.
  const Case cases[] = {
      {"answers ok", answeringProgram("ok\\n"), std::nullopt},
      {"dies at its start", "#!/bin/sh\nexit 3\n", QStringLiteral("The installer ended before it started.")},
      {"answers something else", answeringProgram("usage\\n"),
       QStringLiteral("The installer ended before it started.")},
      {"stays silent", "#!/bin/sh\ncat > /dev/null\nkill -STOP $$\n", QStringLiteral("The installer didn't answer.")},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    QTemporaryDir dir;
    RecordingSecretStore store;
    const QString source = launchSource(dir, each.program);
    std::optional<QString> error;
    pid_t pid = -1;
    try {
      // The last argument makes the answer compulsory, so what the previous test tolerates is
      // thrown as an error here. Two seconds leave a shell enough time to start and reply.
      pid = UpdateInstaller::launch(launchOptions(source, true), {}, store, std::chrono::milliseconds(2000), true);
    } catch (const UpdateError &failure) {
      EXPECT_EQ(failure.kind(), UpdateError::Kind::install);
      error = failure.message();
    }
    EXPECT_EQ(error, each.error);
    // After a throw pid is still -1 and there is nothing for the test to reap.
    if (pid > 0)
      ProcessSpawner::wait(pid);
  }
}
