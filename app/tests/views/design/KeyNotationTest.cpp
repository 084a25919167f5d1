/*
 * Checks how shortcuts written with Mac symbols become the key names shown here and the key
 * sequences that menus bind.
 */
#include "views/design/KeyNotation.h"

#include <gtest/gtest.h>

using namespace vantorell;

TEST(KeyNotationTest, WritesMacKeysAsTheyArePressedHere) {
  // Modifiers come out as Ctrl, Alt, Shift whatever their order in the input. ⌥⌘T is an exception:
  // it gives Ctrl+Shift+T, while ⌥⌘C keeps Alt. The typographic minus becomes a plain hyphen.
  const struct {
    const char *mac;
    const char *here;
  } keyNotationCases[] = {
      {"⌘N", "Ctrl+N"},
      {"⇧⌘N", "Ctrl+Shift+N"},
      {"⌥⇧⌘S", "Ctrl+Alt+Shift+S"},
      {"⌘O, ⌘↓", "Ctrl+O, Ctrl+Down"},
      {"⌘[ / ⌘]", "Ctrl+[ / Ctrl+]"},
      {"⌘1 / ⌘2 / ⌘3", "Ctrl+1 / Ctrl+2 / Ctrl+3"},
      {"⌘+ / ⌘−", "Ctrl++ / Ctrl+-"},
      {"Space, ⌘Y", "Space, Ctrl+Y"},
      {"Return", "Return"},
      {"⌥⌘C", "Ctrl+Alt+C"},
      {"⌘⌫", "Ctrl+Backspace"},
      {"⌘R / ⇧⌘R", "Ctrl+R / Ctrl+Shift+R"},
      {"⌥⌘T", "Ctrl+Shift+T"},
      {"⌘,", "Ctrl+,"},
      {"⌘?", "Ctrl+?"},
      {"⌘↑", "Ctrl+Up"},
  };
  for (const auto &c : keyNotationCases)
    EXPECT_EQ(KeyNotation::text(QString::fromUtf8(c.mac)), QString::fromUtf8(c.here)) << c.mac;
}

TEST(KeyNotationTest, SequencesMatchWhatTheMenusBind) {
  EXPECT_EQ(KeyNotation::sequence(QString::fromUtf8("⌘+")), QKeySequence(QKeySequence::ZoomIn));
  EXPECT_EQ(KeyNotation::sequence(QString::fromUtf8("⌘−")), QKeySequence(QKeySequence::ZoomOut));
  EXPECT_EQ(KeyNotation::sequence(QString::fromUtf8("⌘⌫")), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
  EXPECT_EQ(KeyNotation::sequence(QString::fromUtf8("⌘?")), QKeySequence(Qt::CTRL | Qt::Key_Question));
  // Modifiers without a key give an empty sequence, and so does a key that has no translation,
  // such as the Cyrillic letter below.
  EXPECT_TRUE(KeyNotation::sequence(QString::fromUtf8("⌘")).isEmpty());
  EXPECT_TRUE(KeyNotation::sequence(QString::fromUtf8("⌘Ж")).isEmpty());
}
