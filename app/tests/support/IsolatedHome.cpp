// Every test runs with its own XDG folders and temporary folder, so that no
// test reads or writes the settings, data or caches of the person running
// them, nor the files of another test process.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class IsolatedHome : public ::testing::Environment {
public:
  void SetUp() override {
    // Tests listen on local sockets in these folders, and a socket's path
    // holds at most 107 bytes: where the system's temporary folder lies deep,
    // the folders go to /tmp, whose depth is known.
    constexpr qsizetype kLongestBase = 40;
    m_dir = QDir::tempPath().size() > kLongestBase
                ? std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/app_tests-XXXXXX"))
                : std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      qputenv(name, m_dir->filePath(QString::fromLatin1(name)).toUtf8());
    // The application's private temporary folder lives under the system's
    // temporary folder: give each test process its own, so that processes
    // running side by side never see each other's files there.
    const QString temporary = m_dir->filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    qputenv("TMPDIR", temporary.toUtf8());
  }
  void TearDown() override { m_dir.reset(); }

private:
  std::unique_ptr<QTemporaryDir> m_dir;
};

[[maybe_unused]] const auto *const registered = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

} // namespace
