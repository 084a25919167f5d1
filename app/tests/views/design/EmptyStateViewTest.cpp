/*
 * Lays out an empty state in views of fixed size and reads back the geometry of its icon, texts
 * and actions. The three tests cover a message too long for its label, a view without actions, and
 * a message that needs exactly two lines. Each view is resized and shown before anything is
 * measured, because the geometry is settled by then. Positions of labels and actions are compared
 * directly, which holds only while they share a parent.
 */
#include "views/design/EmptyStateView.h"
#include "views/design/ElidedLabel.h"

#include "DesignTesting.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(EmptyStateView, TheBlockIsCentredWithRoomAroundItAndTheMessageIsBounded) {
  test::NoIconTheme noTheme;
  QString message;
  // Sixty sentences overflow the label at its full 440 width, so both the six-line limit and the
  // ellipsis come into play.
  for (int i = 0; i < 60; ++i)
    message += QStringLiteral("The phone is locked, so its files cannot be read. ");
  auto *actions = new QPushButton(QStringLiteral("Try Again"));
  EmptyStateView view(QStringLiteral("Unlock Your Phone"), message, QStringLiteral("lock.iphone"),
                      DynamicColor(QColor(Qt::darkYellow)), actions);
  view.resize(800, 600);
  view.show();

  const QRect block = view.blockRect();
  EXPECT_GE(block.left(), 32);
  EXPECT_GE(block.top(), 32);
  EXPECT_LE(block.right(), 800 - 32);
  EXPECT_LE(block.bottom(), 600 - 32);
  // QRect::center() rounds to whole pixels, hence the small tolerances here and below.
  EXPECT_NEAR(block.center().x(), 400, 2);
  EXPECT_NEAR(block.center().y(), 300, 2);
  EXPECT_EQ(view.iconRect().size(), QSize(112, 112));
  EXPECT_NEAR(view.iconRect().center().x(), 400, 1);

  EXPECT_LE(view.messageLabel()->width(), 440);
  const QStringList lines = view.messageLabel()->visibleLines();
  EXPECT_EQ(lines.size(), 6);
  EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
  EXPECT_EQ(view.messageLabel()->height(), view.messageLabel()->heightForWidth(view.messageLabel()->width()));
  EXPECT_GT(view.titleLabel()->font().pointSizeF(), view.messageLabel()->font().pointSizeF());
  // QRect::bottom() is the last row inside, one less than y plus height, so this asks for at least
  // 15 clear rows.
  EXPECT_GE(actions->y(), view.messageLabel()->geometry().bottom() + 16);
}

TEST(EmptyStateView, WithoutActionsTheStackEndsAfterTheTexts) {
  EmptyStateView view(QStringLiteral("No Photos"), QStringLiteral("Nothing new since the last import."),
                      QStringLiteral("photo"), DynamicColor(QColor(Qt::blue)));
  view.resize(800, 600);
  view.show();
  EXPECT_EQ(view.actions(), nullptr);
  const QRect block = view.blockRect();
  // Equality shows that no spacing is kept below the message for the missing actions.
  EXPECT_EQ(block.bottom(), view.messageLabel()->geometry().bottom());
  EXPECT_NEAR(block.center().y(), 300, 2);
  EXPECT_EQ(view.messageLabel()->visibleLines().size(), 1);
}

TEST(EmptyStateView, AMessageALittleWiderThanItsBoundShowsBothLinesInAWideView) {
  // Wider than the 440-point bound, narrower than the view: wrapped in two
  // lines, both shown whole.
  const QString message = QStringLiteral("Your phone shows its files only while it's unlocked. Unlock it and this "
                                         "window will fill in.");
  EmptyStateView view(QStringLiteral("Unlock Pixel 8"), message, QStringLiteral("lock.iphone"),
                      DynamicColor(QColor(Qt::darkYellow)), new QPushButton(QStringLiteral("Help")));
  view.resize(1000, 600);
  view.show();
  ElidedLabel *label = view.messageLabel();
  // The next two checks guard the premise, which depends on the font in use: the text must exceed
  // the label's bound yet fit the 1000-wide view on one line.
  ASSERT_GT(QFontMetricsF(label->font()).horizontalAdvance(message), 440);
  ASSERT_LT(QFontMetricsF(label->font()).horizontalAdvance(message), 900);
  const QStringList lines = label->visibleLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_FALSE(lines.last().endsWith(QStringLiteral("…")));
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  EXPECT_GE(view.actions()->y(), label->geometry().bottom());
}

} // namespace
} // namespace vantorell
