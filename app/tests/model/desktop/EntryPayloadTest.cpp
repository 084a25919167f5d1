// The text that names a dragged phone item.
#include "model/desktop/EntryPayload.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// The name is cut from the path after its last slash, so "/DCIM/Camera/a.jpg" gives "a.jpg"; the
// encoded text doesn't carry it.
Entry entry(std::uint32_t storage, const QString &path, std::uint32_t handle) {
  Entry e;
  e.storageId = storage;
  e.path = path;
  e.handle = handle;
  e.name = path.section('/', -1);
  return e;
}

} // namespace

TEST(EntryPayload, RoundTripsStoragePathAndHandle) {
  EXPECT_EQ(EntryPayload::encode(entry(65537, "/DCIM/Camera/a.jpg", 42)), "65537\t/DCIM/Camera/a.jpg\t42");
  EXPECT_EQ(EntryPayload::decode("65537\t/DCIM/Camera/a.jpg\t42"), (DraggedEntry{65537, "/DCIM/Camera/a.jpg", 42}));
}

TEST(EntryPayload, PathsWithTabsLineBreaksAndPercentsReadBackWhole) {
  // "/Music/%09 literal" already looks like an escape: unless its percent is written as %25, it
  // would read back as a tab.
  const QString paths[] = {"/DCIM/tab\there.jpg", "/Download/line\nbreak", "/Download/cr\r\nlf\t",
                           "/Music/100%.mp3",     "/Music/%09 literal",    "/%0A%25%"};
  for (const QString &path : paths) {
    const QString text = EntryPayload::encode(entry(131073, path, 7));
    // Only the two separators may remain, since a raw tab in the path would push the handle out of
    // the third field.
    EXPECT_EQ(text.count('\t'), 2) << text.toStdString();
    // A drag of several items puts one entry on each line, so a raw line break would cut an entry
    // in two.
    EXPECT_FALSE(text.contains('\n') || text.contains('\r')) << text.toStdString();
    EXPECT_EQ(EntryPayload::decode(text), (DraggedEntry{131073, path, 7})) << text.toStdString();
  }
  // Reading back alone would pass with any reversible escaping; this pins the written form.
  EXPECT_EQ(EntryPayload::encode(entry(1, "/a\tb%", 2)), "1\t/a%09b%25\t2");
}

TEST(EntryPayload, ReadsTextFromOtherSourcesByTheFieldRules) {
  struct Case {
    QString text;
    // Empty when the whole text is refused, unlike an entry that merely lacks a handle.
    std::optional<DraggedEntry> read;
  };
  // A bad storage id refuses the text, while a bad handle is only dropped: 4294967296, one past 32
  // bits, does either, depending on its field. Zero is a valid storage id but no handle.
  const Case cases[] = {
      {"65537\t/DCIM", DraggedEntry{65537, "/DCIM", std::nullopt}},
      {"0\t\t", DraggedEntry{0, "", std::nullopt}},
      {"4294967295\t/x\t1\textra", DraggedEntry{4294967295u, "/x", 1}},
      {"1\t/x\t4294967295", DraggedEntry{1, "/x", 4294967295u}},
      {"1\t/x\t4294967296", DraggedEntry{1, "/x", std::nullopt}},
      {"1\t/x\t-3", DraggedEntry{1, "/x", std::nullopt}},
      {"1\t/x\t", DraggedEntry{1, "/x", std::nullopt}},
      {"1\t/x\t0", DraggedEntry{1, "/x", std::nullopt}},
      {"007\t/x", DraggedEntry{7, "/x", std::nullopt}},
      {"65537\t/50%off", DraggedEntry{65537, "/50%off", std::nullopt}},
      {"-1\t/DCIM", std::nullopt},
      {"x\t/DCIM", std::nullopt},
      {"+1\t/DCIM", std::nullopt},
      {" 1\t/DCIM", std::nullopt},
      {"4294967296\t/DCIM", std::nullopt},
      {"99999999999999999999999\t/DCIM", std::nullopt},
      {"\t/DCIM", std::nullopt},
      {"65537 /DCIM", std::nullopt},
      {"", std::nullopt},
      {"６５\t/DCIM", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(EntryPayload::decode(c.text), c.read) << c.text.toStdString();
}
