// Whether a folder is there, asked off the window's thread.
#include "platform/FolderPresence.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(FolderPresence, AnswersWhatTheDriveSaysWhenItAnswersInTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(folderThereWithin(dir.path(), std::chrono::seconds(30)), std::optional<bool>(true));
  EXPECT_EQ(folderThereWithin(dir.filePath(QStringLiteral("gone")), std::chrono::seconds(30)),
            std::optional<bool>(false));
  // Asked again, the same path is asked anew.
  EXPECT_EQ(folderThereWithin(dir.path(), std::chrono::seconds(30)), std::optional<bool>(true));
}

} // namespace
} // namespace vantorell
