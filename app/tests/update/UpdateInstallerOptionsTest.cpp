// The update helper's command line: parsing, building, and where an update
// is installed.
#include "update/UpdateInstallerOptions.h"
#include "model/AppPaths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

using HelperOptions = UpdateInstaller::Options;

// Other tests rely on this layout: index 2 is the pid's value, and each option is directly
// followed by its value, so a pair can be removed together.
const QStringList kOptionsBase{QStringLiteral("--install-update"),
                               QStringLiteral("--pid"),
                               QStringLiteral("42"),
                               QStringLiteral("--source"),
                               QStringLiteral("/s/Vantorell.app"),
                               QStringLiteral("--target"),
                               QStringLiteral("/Applications/Vantorell.app")};

} // namespace

// With only the three required values given, the lists and flags stay empty or off, while the log
// and result paths are filled in with defaults.
TEST(UpdateInstallerOptions, ReadsTheSmallestJobWithTheDefaults) {
  const auto options = HelperOptions::parse(kOptionsBase);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->pid, 42);
  EXPECT_EQ(options->source, QStringLiteral("/s/Vantorell.app"));
  EXPECT_EQ(options->target, QStringLiteral("/Applications/Vantorell.app"));
  EXPECT_TRUE(options->trash.isEmpty());
  EXPECT_FALSE(options->eject);
  EXPECT_FALSE(options->relaunch);
  EXPECT_FALSE(options->credentialsOnStdin);
  // In the private temporary folder, never under a predictable name in the
  // shared one.
  EXPECT_EQ(options->log, AppPaths::temporary() + QStringLiteral("/vantorell-update.log"));
  EXPECT_EQ(options->result, AppPaths::temporary() + QStringLiteral("/vantorell-update-result.json"));
  EXPECT_NE(QFileInfo(options->log).absolutePath(), QDir::tempPath());
}

// A pid must be a whole number from 1 to 2147483647, with an optional plus sign. A bad pid or a
// missing required option refuses the whole job.
TEST(UpdateInstallerOptions, RefusesJobsWithoutAValidPidSourceOrTarget) {
  // 4294967296 is 2^32 and would become 0 if cut to 32 bits; 2147483648 is one above the largest
  // int. Both must be refused and not wrapped.
  for (const char *pid : {"0", "-5", "abc", "12.5", "4294967296", "2147483648", "", "+", "1 "}) {
    QStringList words = kOptionsBase;
    words[2] = QString::fromLatin1(pid);
    EXPECT_FALSE(HelperOptions::parse(words)) << pid;
  }
  for (const char *missing : {"--pid", "--source", "--target"}) {
    QStringList words = kOptionsBase;
    const qsizetype at = words.indexOf(QString::fromLatin1(missing));
    // Removes the option and its value together; a value left behind would be a stray word and
    // would test something else.
    words.remove(at, 2);
    EXPECT_FALSE(HelperOptions::parse(words)) << missing;
  }
  EXPECT_FALSE(HelperOptions::parse({}));
  QStringList largest = kOptionsBase;
  largest[2] = QStringLiteral("+2147483647");
  ASSERT_TRUE(HelperOptions::parse(largest));
  EXPECT_EQ(HelperOptions::parse(largest)->pid, 2147483647);
}

// Words are read from left to right, and an option that needs a value takes the next word even if
// it looks like an option. A repeated --trash adds to the list, while a repeated --source replaces
// the earlier one.
TEST(UpdateInstallerOptions, TakesWordsByTheirPlace) {
  // Relative paths are made absolute against the current folder, so "b" is expected as this folder
  // plus "/b".
  const QString here = QDir::currentPath();
  struct Case {
    const char *name;
    QStringList extra;
    std::function<void(const HelperOptions &)> check;
  };
  // The extra words go after the base ones, so a lone --log or --trash ends the line with no word
  // to take. It is dropped without failing the job, and the default stays.
  const std::vector<Case> cases = {
      {"trash twice keeps both in order",
       {"--trash", "/a", "--trash", "b"},
       [&](const HelperOptions &o) {
         EXPECT_EQ(o.trash, (QStringList{"/a", here + "/b"}));
       }},
      {"the last source wins",
       {"--source", "/second"},
       [](const HelperOptions &o) { EXPECT_EQ(o.source, QStringLiteral("/second")); }},
      {"a valued option takes the next word whatever it is",
       {"--eject", "--relaunch"},
       [&](const HelperOptions &o) {
         // --relaunch was used up as the value of --eject and made absolute like any path, so the
         // flag of that name stays off.
         EXPECT_EQ(o.eject, here + QStringLiteral("/--relaunch"));
         EXPECT_FALSE(o.relaunch);
       }},
      {"flags anywhere",
       {"--credentials-on-stdin", "--relaunch"},
       [](const HelperOptions &o) {
         EXPECT_TRUE(o.relaunch);
         EXPECT_TRUE(o.credentialsOnStdin);
       }},
      {"a lone last --log is set aside",
       {"--log"},
       [](const HelperOptions &o) { EXPECT_EQ(o.log, HelperOptions::defaultLog()); }},
      {"a lone last --trash is set aside", {"--trash"}, [](const HelperOptions &o) { EXPECT_TRUE(o.trash.isEmpty()); }},
  };
  for (const Case &each : cases) {
    // The checks run inside lambdas, where a failure would not show which case it belongs to.
    SCOPED_TRACE(each.name);
    const auto options = HelperOptions::parse(kOptionsBase + each.extra);
    ASSERT_TRUE(options);
    each.check(*options);
  }
}

// Unknown words are skipped and don't make the parse fail, so the outcome equals that of the same
// line without them.
TEST(UpdateInstallerOptions, UnknownWordsChangeNothing) {
  const auto plain = HelperOptions::parse(kOptionsBase);
  // An unknown word never takes the word after it: "--relaunch" still counts.
  EXPECT_EQ(HelperOptions::parse(kOptionsBase + QStringList{"--future-option", "--another"}), plain);
  const auto withFlag = HelperOptions::parse(kOptionsBase + QStringList{"--future-option", "--relaunch"});
  ASSERT_TRUE(withFlag);
  EXPECT_TRUE(withFlag->relaunch);
}

// arguments() and parse() must stay inverses: an option added to one has to be added to the other.
// The words come in a fixed order, with --trash repeated once for each path.
TEST(UpdateInstallerOptions, TheCommandLineRoundTrips) {
  HelperOptions full;
  full.pid = 4242;
  full.source = QStringLiteral("/cache/Updates/1.1.0/Vantorell.app");
  full.target = QStringLiteral("/opt/Vantorell 2.app");
  // Spaces, quotes and percent signs travel unescaped, because each value is a word of its own and
  // no shell splits the line. The paths are absolute, since parse() would rewrite a relative one
  // and break the round trip.
  full.trash = {QStringLiteral("/home/me/Downloads/Vantorell.app"), QStringLiteral("/home/me/it's \"100%\".app")};
  full.eject = QStringLiteral("/media/me/Vantorell");
  full.relaunch = true;
  full.credentialsOnStdin = true;
  full.log = QStringLiteral("/home/me/u.log");
  full.result = QStringLiteral("/home/me/r.json");
  EXPECT_EQ(full.arguments(),
            (QStringList{"--install-update", "--pid", "4242", "--source", full.source, "--target", full.target,
                         "--trash", full.trash[0], "--trash", full.trash[1], "--eject", "/media/me/Vantorell",
                         "--relaunch", "--credentials-on-stdin", "--log", full.log, "--result", full.result}));

  HelperOptions smallest;
  smallest.pid = 1;
  smallest.source = QStringLiteral("/a");
  smallest.target = QStringLiteral("/b");
  // arguments() writes --log and --result even when they hold the defaults, so both must be set
  // here for the parsed copy to compare equal.
  smallest.log = HelperOptions::defaultLog();
  smallest.result = HelperOptions::defaultResult();
  for (const HelperOptions &options : {full, smallest}) {
    const QStringList words = options.arguments();
    EXPECT_EQ(words.first(), QStringLiteral("--install-update"));
    EXPECT_EQ(words.mid(words.size() - 4), (QStringList{"--log", options.log, "--result", options.result}));
    const auto parsed = HelperOptions::parse(words);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, options);
    // Compared separately as well, so these two are covered even if operator== should leave them
    // out.
    EXPECT_EQ(parsed->trash, options.trash);
    EXPECT_EQ(parsed->eject, options.eject);
  }
}

// An update moves to the standard name only when that name is free: "Vantorell 2.app" becomes
// "Vantorell.app" if nothing is there, and otherwise keeps its own name so the other copy isn't
// overwritten.
TEST(UpdateInstallerOptions, DestinationKeepsOrTakesTheStandardName) {
  struct Case {
    const char *bundle;
    bool standardExists;
    const char *expected;
  };
  const Case cases[] = {
      {"/Applications/Vantorell.app", false, "/Applications/Vantorell.app"},
      {"/Applications/Vantorell.app", true, "/Applications/Vantorell.app"},
      {"/Applications/Vantorell 2.app", false, "/Applications/Vantorell.app"},
      {"/Applications/Vantorell 2.app", true, "/Applications/Vantorell 2.app"},
  };
  for (const Case &each : cases) {
    QStringList asked;
    const QString answer = UpdateInstaller::destination(QString::fromUtf8(each.bundle), [&](const QString &path) {
      asked << path;
      return each.standardExists;
    });
    EXPECT_EQ(answer, QString::fromUtf8(each.expected)) << each.bundle << " " << each.standardExists;
    // The callback need not be called at all, but if it is, it may ask only about the standard
    // name in the bundle's own folder.
    for (const QString &path : asked)
      EXPECT_EQ(path, QStringLiteral("/Applications/Vantorell.app"));
  }
}
