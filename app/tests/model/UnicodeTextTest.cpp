// Texts compare as Unicode strings: the composed form, with its shortcut for
// text that has nothing to compose, and equality by it.
#include "model/UnicodeText.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(UnicodeText, ComposedFormsAndEquality) {
  struct Case {
    const char16_t *text;
    const char16_t *composed;
  };
  const Case cases[] = {
      {u"", u""},
      {u"IMG_0001.JPG", u"IMG_0001.JPG"},            // below U+0300: its own
      {u"caf\u00e9", u"caf\u00e9"},                  // already composed
      {u"cafe\u0301", u"caf\u00e9"},                 // a combining accent
      {u"\u212B", u"\u00C5"},                        // a singleton above U+0300
      {u"\u1100\u1161", u"\uAC00"},                  // Hangul jamo
      {u"\U0001F600 e\u0301", u"\U0001F600 \u00e9"}, // beside a surrogate pair
  };
  for (const Case &row : cases) {
    const QString text = QString::fromUtf16(row.text);
    const QString want = QString::fromUtf16(row.composed);
    EXPECT_EQ(composed(text), want) << text.toStdString();
    EXPECT_EQ(composed(text), text.normalized(QString::NormalizationForm_C)) << text.toStdString();
    EXPECT_TRUE(sameText(text, want)) << text.toStdString();
  }
  EXPECT_FALSE(sameText(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
  EXPECT_FALSE(sameText(QStringLiteral("Caf\u00e9"), QStringLiteral("caf\u00e9"))); // case counts
}

} // namespace
} // namespace vantorell
