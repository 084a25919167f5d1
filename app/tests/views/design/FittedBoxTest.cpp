#include "views/design/FittedBox.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(FittedBox, ItsHeightFollowsItsWidthUpToTheCap) {
  FittedBox box(1.5, 400, 10);
  EXPECT_NEAR(box.fittedHeight(300), 20 + 280 / 1.5, 1e-9); // 206.67
  EXPECT_EQ(box.heightForWidth(300), 207);
  EXPECT_EQ(box.sizeHint(), QSize(280, 193)); // 20 + 260 / 1.5 = 193.33
  EXPECT_NEAR(box.fittedHeight(FittedBox::unsizedWidth), 193.333, 0.001);

  FittedBox capped(1.5, 100, 10);
  EXPECT_EQ(capped.fittedHeight(300), 100);
  // The child then fits the shorter inner height.
  EXPECT_NEAR(capped.contentSize({300, 100}).width(), 1.5 * 80, 1e-9);
  EXPECT_NEAR(capped.contentSize({300, 100}).height(), 80, 1e-9);

  // Narrower than the two insets: 2 × inset high and an empty child.
  EXPECT_EQ(box.fittedHeight(15), 20);
  EXPECT_EQ(box.contentSize({15, 20}), QSizeF(0, 0));

  // Aspects of 0.01 and below count as 0.01.
  FittedBox flat(0, 1e9, 0);
  EXPECT_EQ(flat.fittedHeight(1), 100);
  FittedBox negative(-3, 1e9, 0);
  EXPECT_EQ(negative.fittedHeight(1), 100);
}

TEST(FittedBox, TheChildIsTheLargestBoxOfTheAspectCentredInTheBounds) {
  struct Case {
    QSize bounds;
    QRect child;
  };
  const Case cases[] = {
      {{300, 207}, {10, 10, 280, 187}}, // wide enough: the inner width decides
      {{300, 100}, {90, 10, 120, 80}},  // capped height: the inner height decides, centred across
      {{15, 20}, {8, 10, 0, 0}},        // too narrow: nothing
  };
  for (const Case &c : cases) {
    QWidget host;
    auto *box = new FittedBox(1.5, 400, 10, &host);
    auto *child = new QWidget;
    box->addWidget(child);
    box->setGeometry(QRect(QPoint(0, 0), c.bounds));
    EXPECT_EQ(child->geometry().size(), c.child.size()) << c.bounds.width() << "x" << c.bounds.height();
    if (!c.child.isEmpty()) {
      EXPECT_EQ(child->geometry(), c.child);
    }
  }
}

TEST(FittedBox, InAWindowItTakesTheWidthItIsGiven) {
  QWidget window;
  auto *box = new FittedBox(1.5, 400, 10, &window);
  auto *child = new QWidget;
  box->addWidget(child);
  window.resize(300, box->heightForWidth(300));
  window.show();
  EXPECT_EQ(window.height(), 207);
  EXPECT_EQ(child->width(), 280);
  EXPECT_NEAR(child->height(), 187, 1);
}

} // namespace
} // namespace vantorell
