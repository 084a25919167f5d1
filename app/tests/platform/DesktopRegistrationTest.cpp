// The desktop entry of an installed application folder: it starts the
// folder's program with the files it is asked to open and shows the
// folder's icon.
#include "platform/DesktopRegistration.h"

#include "support/ScopedEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

TEST(DesktopRegistrationTest, TheEntryOpensFilesAndNamesTheBundlesIcon) {
  QTemporaryDir data;
  const ScopedEnv home("XDG_DATA_HOME", data.path().toUtf8());
  const QString bundle = QStringLiteral("/opt/My Apps/Vantorell.app");
  ASSERT_TRUE(DesktopRegistration::registerBundle(bundle, false));

  QFile entry(data.filePath(QStringLiteral("applications/com.kelvra.vantorell.desktop")));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = entry.readAll().split('\n');
  EXPECT_TRUE(lines.contains("Exec=\"/opt/My Apps/Vantorell.app/Contents/MacOS/Vantorell\" %U"));
  EXPECT_TRUE(lines.contains("Icon=/opt/My Apps/Vantorell.app/Contents/Resources/Vantorell.png"));
  EXPECT_TRUE(lines.contains("Type=Application"));
}

} // namespace
