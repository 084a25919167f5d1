// The install step makes the application folder: the installed executable
// runs from it with its identifier, and the USB agent's launch description
// makes the agent available there, unlike the bare build-tree executable.
#include "platform/AppBundle.h"
#include "platform/UsbAgent.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

TEST(BundleInstallTest, TheInstalledExecutableHasTheIdentifier) {
  QTemporaryDir prefix;
  QProcess install;
  QProcessEnvironment installing = QProcessEnvironment::systemEnvironment();
  installing.insert(QStringLiteral("VANTORELL_INSTALL_FOR_TESTS"), QStringLiteral("1"));
  install.setProcessEnvironment(installing);
  install.start(
      QStringLiteral(VANTORELL_CMAKE_COMMAND),
      {QStringLiteral("--install"), QStringLiteral(VANTORELL_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

  const QString executable = prefix.filePath(QStringLiteral("Vantorell.app/Contents/MacOS/Vantorell"));
  ASSERT_TRUE(QFileInfo(executable).isExecutable());
  const auto bundle = AppBundle::forExecutable(executable);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier, QStringLiteral("com.kelvra.vantorell"));
  EXPECT_TRUE(UsbAgent::availableFor(executable));
  // The painted icon that the desktop entry names.
  const QImage icon(prefix.filePath(QStringLiteral("Vantorell.app/Contents/Resources/Vantorell.png")));
  EXPECT_EQ(icon.size(), QSize(256, 256));

  // It finds its core library inside the folder and runs.
  QProcess paths;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VANTORELL_DATA_DIR"), QStringLiteral("/nonexistent/y"));
  paths.setProcessEnvironment(environment);
  paths.start(executable, {QStringLiteral("--paths")});
  ASSERT_TRUE(paths.waitForFinished(60000));
  EXPECT_EQ(paths.exitCode(), 0);
  EXPECT_EQ(paths.readAllStandardOutput(), QByteArray("data: /nonexistent/y\n"));

  // The bare build-tree executable has no bundle.
  EXPECT_FALSE(UsbAgent::availableFor(QStringLiteral(VANTORELL_EXECUTABLE)));
}

} // namespace
