// The notice that tells, once, that the settings file could not be read.
#include "shell/SettingsNotice.h"

#include "model/text/Formatting.h"

#include "support/FakeClock.h"
#include "support/FakeToasts.h"
#include "support/ScopedDefaults.h"
#include "support/WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;
using ProblemKind = DefaultsStore::LoadProblem::Kind;

// Each case pairs a load problem with the whole notice expected for it, title and detail, so any
// change of wording shows up here. Paths under the home folder are expected with "~" in front;
// "/srv/conf/defaults.json" lies outside it and is expected in full.
TEST(SettingsNotice, SaysWhereTheDamagedCopyIsOrThatTheFileIsLeftAlone) {
  const QString home = QDir::homePath();
  // Built from the home of whoever runs the test, so that the "~" in the expected texts holds
  // under any account.
  const QString path = home + QStringLiteral("/.config/Vantorell/defaults.json");
  struct Case {
    DefaultsStore::LoadProblem problem;
    SettingsNotice::Text text;
  };
  // The third value is the path of the copy and is empty in the two cases where the file stays in
  // place. The last value, such as "illegal value", appears in none of the expected texts.
  const Case cases[] = {
      {{ProblemKind::setAside, path, path + QStringLiteral(".unreadable-20240501-120000"),
        QStringLiteral("not a regular file")},
       {QStringLiteral("Settings couldn't be read, so Vantorell started with its defaults."),
        QStringLiteral("The damaged copy is kept as ~/.config/Vantorell/defaults.json.unreadable-20240501-120000.")}},
      {{ProblemKind::denied, path, {}, QStringLiteral("Permission denied")},
       {QStringLiteral("Settings couldn't be read: the settings file's permissions don't allow it."),
        QStringLiteral("~/.config/Vantorell/defaults.json is left as it is, not overwritten; changes last until "
                       "Vantorell quits.")}},
      {{ProblemKind::keptInPlace, QStringLiteral("/srv/conf/defaults.json"), {}, QStringLiteral("illegal value")},
       {QStringLiteral("Settings couldn't be read, so Vantorell started with its defaults."),
        QStringLiteral("/srv/conf/defaults.json couldn't be set aside: it is left as it is, not overwritten.")}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SettingsNotice::text(c.problem), c.text) << c.text.title.toStdString();
}

TEST(SettingsNotice, IsPostedOnceAndOnlyForAProblem) {
  FakeClock clock;
  FakeToasts toasts;
  ScopedDefaults defaults;
  SettingsNotice::post(defaults.store());
  EXPECT_TRUE(toasts.posted.empty()) << "a store without a file has nothing to tell";

  // The object breaks off after the colon, so it is not valid JSON and loading has a problem to
  // report.
  defaults.handEdit("{\"view.mode\": ");
  SettingsNotice::post(defaults.store());
  SettingsNotice::post(defaults.store());
  // An ASSERT, because the lines below index the first toast; with an empty list they would read
  // past its end.
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title,
            QStringLiteral("Settings couldn't be read, so Vantorell started with its defaults."));
  // Only the end is compared, as the folder in front of the file name depends on where the test
  // keeps its defaults.
  EXPECT_TRUE(toasts.posted[0].detail.endsWith(QStringLiteral("defaults.json.unreadable-20240501-120000.")))
      << toasts.posted[0].detail.toStdString();
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  EXPECT_EQ(toasts.posted[0].id, SettingsNotice::kId);
}

// A change that can't be written (a read-only settings folder) is told once
// in a notice, not only logged; after a write that reaches the disk, the next
// failure is told again.
TEST(SettingsNotice, AChangeThatCantBeSavedIsToldOnce) {
  FakeClock clock;
  FakeToasts toasts;
  ScopedDefaults defaults;
  // This file is valid JSON, so the toasts counted below come from failed writes and not from a
  // failed load.
  defaults.handEdit(R"({"view.mode": "list"})");
  SettingsNotice::watch(defaults.store());
  const QString folder = QFileInfo(defaults.path()).absolutePath();
  const auto writable = QFile::permissions(folder);
  // Without the owner's write permission no entry of the folder can be created, renamed or
  // removed, while the files in it can still be reached.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  {
    // A process running as root is not bound by permission bits: the writes would then succeed and
    // no notice would come. The guard covers just the two changes.
    WithoutPermissionOverride asAnyone;
    defaults.store().set("view.mode", "columns");
    // A second failure under another key, with no successful write in between; the count below
    // must stay at 1.
    defaults.store().set("view.tileSize", 150);
  }
  EXPECT_FALSE(defaults.store().lastWriteSucceeded());
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Settings couldn't be saved."));
  // The reason inside the parentheses is left unchecked; only the text on both sides of it is
  // fixed.
  EXPECT_TRUE(
      toasts.posted[0].detail.startsWith(homeAbbreviated(defaults.path()) + QStringLiteral(" can't be written (")))
      << toasts.posted[0].detail.toStdString();
  EXPECT_TRUE(toasts.posted[0].detail.endsWith(QStringLiteral("; changes last until Vantorell quits.")));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  EXPECT_EQ(toasts.posted[0].id, SettingsNotice::kUnsavedId);

  ASSERT_TRUE(QFile::setPermissions(folder, writable));
  defaults.store().set("view.mode", "icons");
  EXPECT_TRUE(defaults.store().lastWriteSucceeded());
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  {
    WithoutPermissionOverride asAnyone;
    defaults.store().set("view.mode", "list");
  }
  ASSERT_TRUE(QFile::setPermissions(folder, writable));
  // Three changes failed in all: the first two share one notice, and the third gets its own
  // because the change to "icons" was written in between.
  EXPECT_EQ(toasts.posted.size(), 2u) << "told again after a write that succeeded";
}
