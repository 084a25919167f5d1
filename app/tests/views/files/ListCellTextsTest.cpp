// The list's kind, size and taken texts for the kinds of entries a phone
// lists.

#include "views/files/ListCellTexts.h"
#include "model/text/Formatting.h"
#include "views/files/EntryDates.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Every entry gets 2'500'000 bytes, folders too, so a dash for a folder's size can't come from a
// missing size. The modified date keeps its default, which the date checks rely on.
Entry cellEntry(const QString &name, const QString &kind, bool folder = false) {
  Entry entry;
  entry.name = name;
  entry.kind = kind;
  entry.isFolder = folder;
  entry.size = 2'500'000;
  return entry;
}

TEST(ListCellTextsTest, KindsAsAPersonReadsThem) {
  struct Case {
    Entry entry;
    QString kind;
  };
  // For "other" the text after the last dot is upper-cased, so archive.tar.gz gives "GZ file".
  // With no dot, only a leading one or a trailing one, the extension is empty and the space before
  // "file" stays. Other kinds get a capital on each word, whatever case they came in.
  const std::vector<Case> cases = {
      {cellEntry("DCIM", "folder", true), "Folder"},
      {cellEntry("data.xyz", "other"), "XYZ file"},
      {cellEntry("archive.tar.gz", "other"), "GZ file"},
      {cellEntry("README", "other"), " file"},
      {cellEntry(".profile", "other"), " file"},
      {cellEntry("odd.", "other"), " file"},
      {cellEntry("a.jpg", "image"), "Image"},
      {cellEntry("v.mp4", "VIDEO"), "Video"},
      {cellEntry("x", "voice memo"), "Voice Memo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry.name.toStdString());
    EXPECT_EQ(ListCellTexts::kind(c.entry), c.kind);
  }
}

TEST(ListCellTextsTest, SizesAndDates) {
  EXPECT_EQ(ListCellTexts::size(cellEntry("DCIM", "folder", true)), "\u2014");
  // The expected text comes from the shared formatter, so a change of its wording doesn't break
  // this check.
  EXPECT_EQ(ListCellTexts::size(cellEntry("a.jpg", "image")), byteString(2'500'000));
  // A size the phone can't tell shows the dash, never the 4.29 GB it stands for.
  Entry unknown = cellEntry("clip.mp4", "video");
  unknown.size = Entry::kUnknownSize;
  EXPECT_EQ(ListCellTexts::size(unknown), "\u2014");

  Entry notes = cellEntry("notes.txt", "document");
  EXPECT_EQ(ListCellTexts::modified(notes), "\u2014");
  notes.modified = 1'700'000'000;
  EXPECT_EQ(ListCellTexts::modified(notes), EntryDates::text(1'700'000'000));
  // A document gets the dash even when a date is passed: the kind decides first.
  EXPECT_EQ(ListCellTexts::taken(notes, QDateTime::fromSecsSinceEpoch(5)), "\u2014");

  const Entry photo = cellEntry("a.jpg", "image");
  // An image without a date gets an ellipsis, which keeps it distinct from the dash of kinds
  // without a taken date.
  EXPECT_EQ(ListCellTexts::taken(photo, std::nullopt), "\u2026");
  EXPECT_EQ(ListCellTexts::taken(photo, QDateTime::fromSecsSinceEpoch(1'600'000'000)), EntryDates::text(1'600'000'000));
  EXPECT_TRUE(ListCellTexts::hasTakenDate(cellEntry("v.mp4", "video")));
  EXPECT_FALSE(ListCellTexts::hasTakenDate(cellEntry("s.mp3", "audio")));
}

} // namespace
