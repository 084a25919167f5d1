// The kind glyph of an entry, and the enlarged hit area of small painted
// buttons.

#include "views/files/KindGlyph.h"
#include "bridge/Entry.h"
#include "views/files/TouchHitArea.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// The folder flag outranks the kind word, so a folder whose kind is "image" still gets
// "folder.fill". Kind words match by exact case: "Image" falls back to "doc", as an empty kind
// does.
TEST(KindGlyphTest, FolderFirstThenTheKindWord) {
  struct Case {
    bool folder;
    const char *kind;
    const char *symbol;
  };
  for (const Case &c : {Case{true, "image", "folder.fill"}, Case{true, "folder", "folder.fill"},
                        Case{false, "image", "photo"}, Case{false, "video", "film"}, Case{false, "audio", "music.note"},
                        Case{false, "document", "doc"}, Case{false, "", "doc"}, Case{false, "Image", "doc"}}) {
    Entry entry;
    entry.isFolder = c.folder;
    entry.kind = QString::fromLatin1(c.kind);
    EXPECT_EQ(KindGlyph::symbol(entry), QString::fromLatin1(c.symbol)) << c.kind << " folder " << c.folder;
  }
}

TEST(TouchHitAreaTest, TheSquareAroundTheButtonTakesPressesWhileEnabled) {
  const QRectF button(40, 40, 20, 20);
  // The button's centre is (50, 50) and half of 44 is 22, so the square starts at 50 - 22 = 28 on
  // both axes.
  TouchHitArea area(TouchHitArea::around(button, 44));
  EXPECT_EQ(area.area(), QRectF(28, 28, 44, 44));
  // A side below the button's own 20 never shrinks the area: the button's rectangle comes back
  // unchanged.
  EXPECT_EQ(TouchHitArea::around(button, 10), button);

  // Just outside the painted button, inside the area.
  const QPointF nearby(30, 50);
  EXPECT_TRUE(area.hitTest(nearby));
  EXPECT_FALSE(area.hitTest(QPointF(20, 50)));
  area.setEnabled(false);
  EXPECT_FALSE(area.hitTest(nearby));
  EXPECT_FALSE(area.press(nearby));
  // Enabled again before hiding, so the refused press below can only come from visibility.
  area.setEnabled(true);
  area.setVisible(false);
  EXPECT_FALSE(area.press(nearby));
  area.setVisible(true);

  EXPECT_TRUE(area.press(nearby));
  EXPECT_TRUE(area.highlighted());
  EXPECT_TRUE(area.release(nearby));
  EXPECT_FALSE(area.highlighted());
  EXPECT_FALSE(area.pressing());
}

TEST(TouchHitAreaTest, DraggingOutAndBackDecidesOnRelease) {
  TouchHitArea area(QRectF(0, 0, 44, 44));
  ASSERT_TRUE(area.press(QPointF(10, 10)));
  // x = 80 lies beyond the 44 wide area: the highlight goes, but the press stays held, which lets
  // the second round below return and still count.
  area.move(QPointF(80, 10));
  EXPECT_FALSE(area.highlighted());
  EXPECT_FALSE(area.release(QPointF(80, 10)));
  EXPECT_FALSE(area.highlighted());

  ASSERT_TRUE(area.press(QPointF(10, 10)));
  area.move(QPointF(80, 10));
  area.move(QPointF(20, 20));
  EXPECT_TRUE(area.highlighted());
  EXPECT_TRUE(area.release(QPointF(20, 20)));

  // A release without a press taken runs nothing.
  EXPECT_FALSE(area.release(QPointF(20, 20)));
}

} // namespace
