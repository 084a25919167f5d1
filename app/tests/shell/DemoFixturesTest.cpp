// The demo phones of app/fixtures load as simulated phones, with the
// pictures painted at build time, from the project folder as ./run starts
// them.
#include "bridge/PhoneError.h"
#include "bridge/PhoneManager.h"
#include "model/phone/MockFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// The project folder as ./run sees it: "build" holds the painted pictures.
class DemoFixturesFolder {
public:
  DemoFixturesFolder() : m_previous(QDir::currentPath()) {
    QFile::link(QStringLiteral(VANTORELL_BINARY_DIR), m_dir.filePath(QStringLiteral("build")));
    QDir::setCurrent(m_dir.path());
  }
  ~DemoFixturesFolder() { QDir::setCurrent(m_previous); }

private:
  QTemporaryDir m_dir;
  QString m_previous;
};

TEST(DemoFixturesTest, EveryDemoPhoneLoads) {
  const QStringList names = QDir(QStringLiteral(VANTORELL_APP_FIXTURES)).entryList({QStringLiteral("*.json")});
  EXPECT_EQ(names, (QStringList{QStringLiteral("demo-busy.json"), QStringLiteral("demo-locked.json"),
                                QStringLiteral("demo-phone.json")}));
  const DemoFixturesFolder folder;
  for (const QString &name : names) {
    SCOPED_TRACE(name.toStdString());
    const auto fixture = MockFixture::fromSetting(QDir(QStringLiteral(VANTORELL_APP_FIXTURES)).filePath(name));
    ASSERT_TRUE(fixture);
    EXPECT_NO_THROW(PhoneManager::createMock(*fixture));
  }
  // A picture that was not painted fails the phone.
  EXPECT_THROW(PhoneManager::createMock(
                   QStringLiteral(R"({"files":[{"path":"DCIM/a.jpg","source":"build/demo-photos/none.jpg"}]})")),
               PhoneError);
}

} // namespace
