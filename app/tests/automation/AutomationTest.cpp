#include "automation/Automation.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

TEST(Automation, TheFrontModelIsTheFirstRegisteredStillAlive) {
  auto first = std::make_unique<QObject>();
  auto second = std::make_unique<QObject>();
  auto third = std::make_unique<QObject>();
  Automation::registerModel(first.get());
  Automation::registerModel(second.get());
  Automation::registerModel(third.get());
  Automation::registerModel(second.get());
  EXPECT_EQ(Automation::frontModel<QObject>(), first.get());

  second.reset();
  EXPECT_EQ(Automation::frontModel<QObject>(), first.get());
  first.reset();
  EXPECT_EQ(Automation::frontModel<QObject>(), third.get());
  third.reset();
  EXPECT_EQ(Automation::frontModel<QObject>(), nullptr);
  EXPECT_GE(Automation::models().size(), 4) << "entries stay when their models are gone";
}

TEST(Automation, IsActiveWhenTheVariableIsSetWhateverItsValue) {
  {
    ScopedEnv unset("VANTORELL_AUTOMATION", std::nullopt);
    EXPECT_FALSE(Automation::isActive());
  }
  {
    ScopedEnv empty("VANTORELL_AUTOMATION", QByteArray());
    EXPECT_TRUE(Automation::isActive());
  }
}

TEST(Automation, TheLastAlertSlotHoldsAnAlert) {
  const Alert alert{Alert::Style::warning, "Delete “a.jpg”?", "It will be deleted from the phone.",
                    {"Delete", "Cancel"}, "Don't ask again for files (folders still ask)"};
  Automation::setLastAlert(alert);
  EXPECT_EQ(Automation::lastAlert(), alert);
  Automation::setLastAlert(std::nullopt);
  EXPECT_EQ(Automation::lastAlert(), std::nullopt);
}
