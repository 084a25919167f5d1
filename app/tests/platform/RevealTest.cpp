// Showing files of this computer in the desktop's file manager.
#include "platform/Reveal.h"

#include "support/FakeToasts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

TEST(RevealTest, AFolderNoFileManagerOpensIsReportedToTheUser) {
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Imports")));
  const QUrl imports = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Imports")));
  for (const bool opens : {true, false}) {
    vantorell::testing::FakeToasts toasts;
    QList<QUrl> asked;
    const std::unique_ptr<Reveal> reveal = Reveal::desktop([&](const QUrl &url) {
      asked << url;
      return opens;
    });
    reveal->openFolder(imports);
    EXPECT_EQ(asked, QList<QUrl>{imports});
    if (opens) {
      EXPECT_TRUE(toasts.posted.empty());
    } else {
      ASSERT_EQ(toasts.posted.size(), 1u);
      EXPECT_EQ(toasts.posted[0].title, QStringLiteral("No file manager could open \u201CImports\u201D."));
      EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
    }
  }
}
