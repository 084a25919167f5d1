#include "platform/DefaultsStore.h"

#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantorell;
using vantorell::testing::FakeClock;
using vantorell::testing::ScopedDefaults;

namespace {

QByteArray contents(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

} // namespace

TEST(DefaultsStore, TypesSurviveAReloadFromDisk) {
  ScopedDefaults defaults;
  const QByteArray data("\x00\x01phones\xff", 9);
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
  EXPECT_EQ(store.doubleValue("integer"), 80.0);
  EXPECT_EQ(store.stringValue("string"), QStringLiteral("List"));
  EXPECT_EQ(store.dataValue("data"), data);
  EXPECT_EQ(store.urlValue("url"), url);
}

TEST(DefaultsStore, AValueReadAsAnotherTypeIsAbsent) {
  ScopedDefaults defaults;
  DefaultsStore &store = defaults.store();
  store.set("bool", false);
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
  EXPECT_TRUE(store.contains("url"));
  EXPECT_FALSE(store.contains("missing"));
}

TEST(DefaultsStore, HandEditedValuesReadAsTheirTypeOrAbsent) {
  struct Case {
    const char *json;
    bool hasBool, hasDouble, hasString, hasData, hasUrl;
  };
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
  FakeClock clock;
  for (const QByteArray &broken : {QByteArray("{\"view.mode\": \"list\""), QByteArray("[1, 2]"), QByteArray("")}) {
    ScopedDefaults defaults;
    defaults.handEdit(broken);
    const QString aside = defaults.path() + ".unreadable-20240501-120000";
    EXPECT_EQ(contents(aside), broken);
    EXPECT_FALSE(QFileInfo::exists(defaults.path()));
    EXPECT_FALSE(defaults.store().contains("view.mode"));

    defaults.store().set("view.mode", "columns");
    EXPECT_EQ(contents(aside), broken) << "the unreadable file stays as it was";
    defaults.reload();
    EXPECT_EQ(defaults.store().stringValue("view.mode"), QStringLiteral("columns"));

    // A second unreadable file within the same second keeps the first one.
    defaults.handEdit("not json");
    EXPECT_EQ(contents(aside), broken);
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
  defaults.store().rename("b", "c");
  defaults.reload();
  EXPECT_FALSE(defaults.store().contains("a"));
  EXPECT_FALSE(defaults.store().contains("b"));
  EXPECT_EQ(defaults.store().dataValue("c"), QByteArray("2"));
}
