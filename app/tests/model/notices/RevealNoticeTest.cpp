// The notice when no file manager opens a folder that was to be shown.
#include "model/notices/RevealNotice.h"

#include "support/FakeReveal.h"
#include "support/FakeToasts.h"

#include <gtest/gtest.h>

namespace vantorell::testing {
namespace {

// The last path segment, Imports, is the name the expected titles quote.
const QUrl kImports = QUrl::fromLocalFile(QStringLiteral("/home/someone/Pictures/Imports"));

TEST(RevealNoticeTest, AFolderNoFileManagerOpensIsReportedToTheUser) {
  // Both outcomes run through the same checks: the folder is asked for once either way, and a
  // toast may follow only when opening fails. Fresh fakes in each pass keep the counts at one.
  for (const bool opens : {true, false}) {
    FakeToasts toasts;
    FakeReveal reveal;
    reveal.opens = opens;
    RevealNotice::openFolder(kImports);
    EXPECT_EQ(reveal.opened, std::vector<QUrl>{kImports});
    if (opens) {
      EXPECT_TRUE(toasts.posted.empty());
    } else {
      ASSERT_EQ(toasts.posted.size(), 1u);
      EXPECT_EQ(toasts.posted[0].title, QStringLiteral("No file manager could open \u201CImports\u201D."));
      EXPECT_EQ(toasts.posted[0].symbol, QStringLiteral("exclamationmark.triangle"));
      EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
    }
  }
}

TEST(RevealNoticeTest, ItemsWhoseFolderDoesNotOpenEitherAreReportedWhenThatIsKnown) {
  FakeToasts toasts;
  FakeReveal reveal;
  const QList<QUrl> items{QUrl::fromLocalFile(kImports.toLocalFile() + QStringLiteral("/a.jpg"))};
  RevealNotice::showItems(items);
  ASSERT_EQ(reveal.shown.size(), 1u);
  EXPECT_EQ(reveal.shown[0], items);
  // Nothing is posted yet, because showItems learns of a failure only through the callback the
  // fake keeps in lastUnopened. Calling it by hand plays that late answer, and the folder passed
  // to it, not the item a.jpg, gives the title its name.
  EXPECT_TRUE(toasts.posted.empty());
  ASSERT_TRUE(reveal.lastUnopened);
  reveal.lastUnopened(kImports);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("No file manager could open \u201CImports\u201D."));
}

TEST(RevealNoticeTest, AFolderWithoutANameIsNamedByItsPath) {
  FakeToasts toasts;
  FakeReveal reveal;
  reveal.opens = false;
  // The root URL has no last segment, so the title falls back to the whole path.
  RevealNotice::openFolder(QUrl::fromLocalFile(QStringLiteral("/")));
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("No file manager could open \u201C/\u201D."));
}

} // namespace
} // namespace vantorell::testing
