#include "model/text/ShownText.h"

#include "bridge/Storage.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

const QString fsi = QString(QChar(0x2068));
const QString pdi = QString(QChar(0x2069));

// The hostile names a phone can hold and how they show: alone and inside a
// sentence of the application.
TEST(ShownText, ReorderingCharactersAndBlankNamesShowVisibly) {
  const std::pair<QString, QString> cases[] = {
      // The classic spoof of an extension, and isolates never closed.
      {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil‹U+202E›txt.exe")},
      {QStringLiteral("rli\u2067y\u2068z.txt"), QStringLiteral("rli‹U+2067›y‹U+2068›z.txt")},
      {QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"), QStringLiteral("a‹U+202A›b‹U+202B›c‹U+202C›d‹U+202D›e")},
      {QStringLiteral("m\u200Earks\u200F\u061C"), QStringLiteral("m‹U+200E›arks‹U+200F›‹U+061C›")},
      // Whatever breaks a line or a paragraph.
      {QStringLiteral("two\nlines"), QStringLiteral("two‹U+000A›lines")},
      {QStringLiteral("para\u2029graph"), QStringLiteral("para‹U+2029›graph")},
      // Names that would show as blank rows are spelled out.
      {QStringLiteral(" "), QStringLiteral("‹U+0020›")},
      {QStringLiteral("\u00A0"), QStringLiteral("‹U+00A0›")},
      {QStringLiteral("\u3000"), QStringLiteral("‹U+3000›")},
      {QStringLiteral("\u200D"), QStringLiteral("‹U+200D›")},
      {QStringLiteral("\u202E"), QStringLiteral("‹U+202E›")},
      {QStringLiteral("\u2069"), QStringLiteral("‹U+2069›")},
      {QStringLiteral(" \u200B\u3164"), QStringLiteral("‹U+0020›‹U+200B›‹U+3164›")},
      {QString::fromUcs4(U"\U000E0020\U000E0041"), QStringLiteral("‹U+E0020›‹U+E0041›")},
      // Ordinary names, spaces at their ends included, stay as they are.
      {QStringLiteral("notes.txt"), QStringLiteral("notes.txt")},
      {QStringLiteral(" notes .txt "), QStringLiteral(" notes .txt ")},
      {QStringLiteral("Café déjà vu.jpg"), QStringLiteral("Café déjà vu.jpg")},
      {QStringLiteral("👩‍👩‍👧 family.jpg"), QStringLiteral("👩‍👩‍👧 family.jpg")},
      {QString(), QString()},
  };
  for (const auto &[stored, shown] : cases) {
    EXPECT_EQ(ShownText::visible(stored), shown) << stored.toStdString();
    EXPECT_EQ(ShownText::name(stored), shown) << stored.toStdString();
    // Showing what is shown changes nothing more.
    EXPECT_EQ(ShownText::visible(shown), shown) << stored.toStdString();
  }
}

TEST(ShownText, RightToLeftNamesAreIsolatedAndKeepTheirLetters) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("שלום.txt"), fsi + QStringLiteral("שלום.txt") + pdi},
      {QStringLiteral("تقرير ٢٠٢٦.pdf"), fsi + QStringLiteral("تقرير ٢٠٢٦.pdf") + pdi},
      // Its controls are shown, and the whole is isolated all the same.
      {QStringLiteral("\u202Bשלום"), fsi + QStringLiteral("‹U+202B›שלום") + pdi},
  };
  for (const auto &[stored, shown] : cases) {
    EXPECT_EQ(ShownText::name(stored), shown) << stored.toStdString();
    EXPECT_EQ(ShownText::quoted(stored), shown) << stored.toStdString();
  }
  EXPECT_EQ(ShownText::path(QStringLiteral("/DCIM/שלום/a\u202Eb")),
            QStringLiteral("/DCIM/") + fsi + QStringLiteral("שלום") + pdi + QStringLiteral("/a‹U+202E›b"));
}

TEST(ShownText, QuotedTextsAreShortenedWithAnEllipsis) {
  const QString longVersion = QStringLiteral("9.") + QString(9998, QLatin1Char('9'));
  const QString quoted = ShownText::quoted(longVersion);
  EXPECT_EQ(quoted.size(), 60);
  EXPECT_EQ(quoted, QStringLiteral("9.") + QString(57, QLatin1Char('9')) + QStringLiteral("…"));

  const QString sixty(60, QLatin1Char('x'));
  EXPECT_EQ(ShownText::quoted(sixty), sixty);
  EXPECT_EQ(ShownText::quoted(sixty + QLatin1Char('x')), QString(59, QLatin1Char('x')) + QStringLiteral("…"));
  EXPECT_EQ(ShownText::quoted(QStringLiteral("1.2.0")), QStringLiteral("1.2.0"));
  EXPECT_EQ(ShownText::quoted(QStringLiteral("1.0.0-\u202Eatad")), QStringLiteral("1.0.0-‹U+202E›atad"));
  // An escape is kept whole or left out, and so are the letters a person
  // sees as one.
  EXPECT_EQ(ShownText::quoted(QString(20, QChar(0x202E)), 20), QStringLiteral("‹U+202E›‹U+202E›…"));
  EXPECT_EQ(ShownText::quoted(QString(30, QChar(0x00E9)).normalized(QString::NormalizationForm_D), 5),
            QStringLiteral("e\u0301e\u0301…"));
  const QString rtl = ShownText::quoted(QString(100, QChar(0x05D0)));
  EXPECT_EQ(rtl, fsi + QString(59, QChar(0x05D0)) + QStringLiteral("…") + pdi);
}

// Whole sentences, the core's with the phone's names as they came and the
// application's own with names already shown, pass one gate before they
// show.
TEST(ShownText, SentencesShowTheirNamesVisiblyAndKeepTheirOwnLinesAndIsolates) {
  const QString hebrew = QStringLiteral("שלום");
  const std::pair<QString, QString> cases[] = {
      // The core's sentence quoting a name as it came: the override can't
      // turn the sentence around.
      {QStringLiteral("it sent more of “evil\u202Etxt.exe.bin” than its storage can hold"),
       QStringLiteral("it sent more of “evil‹U+202E›txt.exe.bin” than its storage can hold")},
      // Controls outside quotes, isolates left open, paragraph ends.
      {QStringLiteral("Not deleted: rli\u2067y\u2068z: gone\u2029"),
       QStringLiteral("Not deleted: rli‹U+2067›y‹U+2068›z: gone‹U+2029›")},
      {QStringLiteral("a\u2069b\tc\rd\u0085"), QStringLiteral("a‹U+2069›b‹U+0009›c‹U+000D›d‹U+0085›")},
      // A quoted name that reads blank or right to left shows as a name.
      {QStringLiteral("“\u3000” wasn't copied"), QStringLiteral("“‹U+3000›” wasn't copied")},
      {QStringLiteral("“") + hebrew + QStringLiteral("” wasn't copied"),
       QStringLiteral("“") + fsi + hebrew + pdi + QStringLiteral("” wasn't copied")},
      // The application's own words, line feeds and the isolates of names
      // already shown stay as they are.
      {QStringLiteral("Copied 3 files to ~/Downloads/") + fsi + hebrew + pdi,
       QStringLiteral("Copied 3 files to ~/Downloads/") + fsi + hebrew + pdi},
      {QStringLiteral("Not copied:\n“a.jpg”: gone\n“") + fsi + hebrew + pdi + QStringLiteral("”: gone"),
       QStringLiteral("Not copied:\n“a.jpg”: gone\n“") + fsi + hebrew + pdi + QStringLiteral("”: gone")},
      {QStringLiteral("“/DCIM/") + fsi + hebrew + pdi + QStringLiteral("/b.jpg”"),
       QStringLiteral("“/DCIM/") + fsi + hebrew + pdi + QStringLiteral("/b.jpg”")},
      // A line feed in a quoted name ends no line of the sentence, as the
      // name's own or beside a name already shown; a quote that another
      // opens before it closes is a character like the others.
      {QStringLiteral("“a\nb\u202E” c"), QStringLiteral("“a‹U+000A›b‹U+202E›” c")},
      {QStringLiteral("Delete “Pixel\nphone” from it?\nSure?"),
       QStringLiteral("Delete “Pixel‹U+000A›phone” from it?\nSure?")},
      {QStringLiteral("“/DCIM/") + fsi + hebrew + pdi + QStringLiteral("\nb.jpg”"),
       QStringLiteral("“/DCIM/") + fsi + hebrew + pdi + QStringLiteral("‹U+000A›b.jpg”")},
      {QStringLiteral("“a\n“b\u202E”"), QStringLiteral("“a\n“b‹U+202E›”")},
      {QStringLiteral("Copy “photo.jpg” to the phone?"), QStringLiteral("Copy “photo.jpg” to the phone?")},
      {QString(), QString()},
  };
  for (const auto &[raw, shown] : cases) {
    EXPECT_EQ(ShownText::sentence(raw), shown) << raw.toStdString();
    EXPECT_EQ(ShownText::sentence(shown), shown) << raw.toStdString();
  }

  // What a file manager would show otherwise.
  EXPECT_TRUE(ShownText::disguised(QStringLiteral("evil\u202Etxt.exe")));
  EXPECT_TRUE(ShownText::disguised(QStringLiteral("\u3164")));
  EXPECT_TRUE(ShownText::disguised(QStringLiteral("a\nb")));
  EXPECT_FALSE(ShownText::disguised(hebrew + QStringLiteral(".txt")));
  EXPECT_FALSE(ShownText::disguised(QStringLiteral("👩‍👩‍👧 family.jpg")));
}

TEST(ShownText, StorageNamesShowAsNames) {
  Storage storage;
  storage.removable = true;
  storage.description = QStringLiteral("SD\u202Edrac");
  EXPECT_EQ(ShownText::storageName(storage), QStringLiteral("SD‹U+202E›drac"));
  storage.description = QStringLiteral("כרטיס");
  EXPECT_EQ(ShownText::storageName(storage), fsi + QStringLiteral("כרטיס") + pdi);
  storage.description.clear();
  EXPECT_EQ(ShownText::storageName(storage), QStringLiteral("SD card"));
}

} // namespace
} // namespace vantorell
