/*
 * Pins two things about Automation: a scripted run is recognised by its environment variable being
 * set at all, even to nothing, and the slot for the last alert gives back what was put in until it
 * is emptied.
 */
#include "automation/Automation.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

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
  const Alert alert{Alert::Style::warning,
                    "Delete “a.jpg”?",
                    "It will be deleted from the phone.",
                    {"Delete", "Cancel"},
                    "Don't ask again for files (folders still ask)"};
  Automation::setLastAlert(alert);
  EXPECT_EQ(Automation::lastAlert(), alert);
  // The slot is shared by the whole process, so emptying it also keeps this alert out of later
  // tests.
  Automation::setLastAlert(std::nullopt);
  EXPECT_EQ(Automation::lastAlert(), std::nullopt);
}
