/*
 * Checks how preferences are read from and written to the defaults store, including values of the
 * wrong kind. Most tests put raw values into a scoped store and read them through Prefs, or write
 * through Prefs and look at the store, so the two directions are tested apart. A value that cannot
 * be used reads as the default and is not converted.
 */
#include "model/Prefs.h"

#include "support/ScopedDefaults.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

using namespace vantorell;
using vantorell::testing::ScopedDefaults;

namespace {

// Asks Qt for the location just as the expected import folder below does, so the tests do not
// depend on how a user's folders are named.
QUrl downloads() { return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)); }

} // namespace

TEST(Prefs, StoredValuesReadAsTheirPreferenceOrTheDefault) {
  struct Case {
    const char *what;
    std::function<void(DefaultsStore &)> store;
    std::function<bool()> check;
  };
  // Modes match by exact text, so "List" reads as icons. Kinds are not converted either: the
  // number 0 and the text "no" leave importByMonth on, and only a real false turns it off. A tile
  // size must be above zero, but reading does not limit it: a stored 300 comes back as 300,
  // although the setter would not store it.
  const Case cases[] = {
      {"view.mode missing", [](DefaultsStore &) {}, [] { return Prefs::viewMode() == ViewMode::icons; }},
      {"view.mode List", [](DefaultsStore &s) { s.set("view.mode", "List"); },
       [] { return Prefs::viewMode() == ViewMode::icons; }},
      {"view.mode list", [](DefaultsStore &s) { s.set("view.mode", "list"); },
       [] { return Prefs::viewMode() == ViewMode::list; }},
      {"view.mode columns", [](DefaultsStore &s) { s.set("view.mode", "columns"); },
       [] { return Prefs::viewMode() == ViewMode::columns; }},
      {"view.mode Bool", [](DefaultsStore &s) { s.set("view.mode", true); },
       [] { return Prefs::viewMode() == ViewMode::icons; }},
      {"copy.sameNames keep", [](DefaultsStore &s) { s.set("copy.sameNames", "keep"); },
       [] { return Prefs::sameNames() == SameNames::ask; }},
      {"copy.sameNames keepBoth", [](DefaultsStore &s) { s.set("copy.sameNames", "keepBoth"); },
       [] { return Prefs::sameNames() == SameNames::keepBoth; }},
      {"import.byMonth missing", [](DefaultsStore &) {}, [] { return Prefs::importByMonth(); }},
      {"import.byMonth no", [](DefaultsStore &s) { s.set("import.byMonth", "no"); },
       [] { return Prefs::importByMonth(); }},
      {"import.byMonth 0", [](DefaultsStore &s) { s.set("import.byMonth", 0); }, [] { return Prefs::importByMonth(); }},
      {"import.byMonth false", [](DefaultsStore &s) { s.set("import.byMonth", false); },
       [] { return !Prefs::importByMonth(); }},
      {"view.tileSize missing", [](DefaultsStore &) {}, [] { return Prefs::tileSize() == 112; }},
      {"view.tileSize 0", [](DefaultsStore &s) { s.set("view.tileSize", 0); }, [] { return Prefs::tileSize() == 112; }},
      {"view.tileSize -5", [](DefaultsStore &s) { s.set("view.tileSize", -5); },
       [] { return Prefs::tileSize() == 112; }},
      {"view.tileSize text", [](DefaultsStore &s) { s.set("view.tileSize", "big"); },
       [] { return Prefs::tileSize() == 112; }},
      {"view.tileSize 300", [](DefaultsStore &s) { s.set("view.tileSize", 300); },
       [] { return Prefs::tileSize() == 300; }},
      {"view.showHidden missing", [](DefaultsStore &) {}, [] { return !Prefs::showHidden(); }},
      {"view.showHidden text", [](DefaultsStore &s) { s.set("view.showHidden", "true"); },
       [] { return !Prefs::showHidden(); }},
      {"delete.confirmFiles missing", [](DefaultsStore &) {}, [] { return !Prefs::deleteConfirmFiles(); }},
      {"copy.folder missing", [](DefaultsStore &) {}, [] { return Prefs::copyFolder() == downloads(); }},
      {"copy.folder as text", [](DefaultsStore &s) { s.set("copy.folder", "file:///srv"); },
       [] { return Prefs::copyFolder() == downloads(); }},
      {"copy.folder URL", [](DefaultsStore &s) { s.set("copy.folder", QUrl("file:///srv/copies")); },
       [] { return Prefs::copyFolder() == QUrl("file:///srv/copies"); }},
      {"import.folder missing", [](DefaultsStore &) {},
       [] {
         return Prefs::importFolder() ==
                QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                                    "/Phone imports");
       }},
  };
  for (const Case &c : cases) {
    // A new scope for each row, so that the "missing" rows do not find a value stored by an
    // earlier one.
    ScopedDefaults defaults;
    c.store(defaults.store());
    EXPECT_TRUE(c.check()) << c.what;
  }
}

TEST(Prefs, HandWrittenTileSizesThatAreNotFiniteReadAsTheDefault) {
  ScopedDefaults defaults;
  // Written as text because JSON has no word for infinity. 1e999 is above the largest double,
  // about 1.8e308, and must not reach the layout as a size.
  defaults.handEdit(R"({"view.tileSize": 1e999})");
  EXPECT_EQ(Prefs::tileSize(), 112);
  defaults.handEdit(R"({"view.tileSize": -1e999})");
  // The negative one is also caught by the rule that a size must be above zero.
  EXPECT_EQ(Prefs::tileSize(), 112);
}

TEST(Prefs, TheStoredTileSizeIsClamped) {
  ScopedDefaults defaults;
  Prefs::setTileSize(40);
  // Read from the store and not through Prefs, to show that the limit of 80 to 200 is applied on
  // writing: 40 is stored as 80, and 250 below as 200.
  EXPECT_EQ(defaults.store().doubleValue("view.tileSize"), 80.0);
  Prefs::setTileSize(250);
  EXPECT_EQ(defaults.store().doubleValue("view.tileSize"), 200.0);
  Prefs::setTileSize(130.5);
  // Inside the range the size is kept as it is, fraction included.
  EXPECT_EQ(Prefs::tileSize(), 130.5);
}

TEST(Prefs, CopyChoicesReadBackOrFallToTheDefault) {
  ScopedDefaults defaults;
  // Differs from the built-in "ask", so the check below shows that the default choice follows the
  // current preference.
  Prefs::setSameNames(SameNames::replace);
  const Prefs::CopyChoice fallback{downloads(), true, "replace"};
  EXPECT_EQ(Prefs::defaultCopyChoice(), fallback);

  struct Case {
    const char *stored;
    std::optional<Prefs::CopyChoice> expected; // nothing: the default choice
  };
  // A choice is taken whole or not at all: "folder", "newFolder" and "sameNames" must all be there
  // in the right kind, and the folder must not be empty. With "newFolder" as the text "no", even
  // the good folder is dropped. The text of "sameNames" is not checked against the known modes, so
  // "whatever" comes back unchanged.
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"folder":"file:///srv/in","newFolder":false,"sameNames":"replace"})",
       Prefs::CopyChoice{QUrl("file:///srv/in"), false, "replace"}},
      {R"({"folder":"file:///srv/in","newFolder":true,"sameNames":"whatever"})",
       Prefs::CopyChoice{QUrl("file:///srv/in"), true, "whatever"}},
      {R"({"folder":"file:///srv/in","newFolder":"no","sameNames":"skip"})", std::nullopt},
      {R"({"folder":"","newFolder":false,"sameNames":"skip"})", std::nullopt},
      {R"({"folder":"file:///srv/in","newFolder":false})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const Case &c : cases) {
    // Every row overwrites the same key, so a bad value following a good one also shows that no
    // earlier choice lingers. The QByteArray matters, as choices are stored as data.
    defaults.store().set("copy.destination.R58M", QByteArray(c.stored));
    EXPECT_EQ(Prefs::copyChoice("R58M"), c.expected.value_or(fallback)) << c.stored;
  }
  EXPECT_EQ(Prefs::copyChoice("never-stored"), fallback);
  defaults.store().set("copy.destination.text", "{}");
  EXPECT_EQ(Prefs::copyChoice("text"), fallback) << "a choice is stored as data";
}

TEST(Prefs, CopyChoicesSurviveAReloadUnderTheirPhoneKey) {
  ScopedDefaults defaults;
  // Each value set here differs from its default, such as columns against icons and false against
  // true, so one lost in the reload cannot go unnoticed.
  const Prefs::CopyChoice choice{QUrl::fromLocalFile("/home/ann/Phone copies"), false, "skip"};
  Prefs::setCopyChoice("usb-1-4", choice);
  Prefs::setViewMode(ViewMode::columns);
  Prefs::setImportByMonth(false);
  Prefs::setImportFolder(QUrl::fromLocalFile("/srv/imports"));
  defaults.reload();
  EXPECT_EQ(Prefs::copyChoice("usb-1-4"), choice);
  // The key is "copy.destination." followed by the phone's key, which keeps the choices of
  // different phones apart. Changing that prefix would leave choices already stored unread.
  EXPECT_TRUE(defaults.store().dataValue("copy.destination.usb-1-4").has_value());
  EXPECT_EQ(Prefs::viewMode(), ViewMode::columns);
  EXPECT_FALSE(Prefs::importByMonth());
  EXPECT_EQ(Prefs::importFolder(), QUrl::fromLocalFile("/srv/imports"));
}
