// Which photo-import applications hold a phone through the camera service.
#include <gtest/gtest.h>

#include "bridge/Owner.h"

namespace vantorell {
namespace {

// Stands in for the system's process list, so the results do not depend on what runs on the
// machine.
class FakeRunningApps final : public RunningApps {
public:
  explicit FakeRunningApps(QStringList names) : names_(std::move(names)) {}
  // Names come back as given, in order and with duplicates, which leaves sorting out and removing
  // repeats to the code under test.
  QStringList regularApplicationNames() const override { return names_; }

private:
  QStringList names_;
};

// Only the process varies between owners. The display name stays "Image Capture" even for rows
// that expect no apps, so it cannot be what decides.
Owner owner(const char *process) {
  Owner owner;
  owner.process = QString::fromUtf8(process);
  owner.displayName = QStringLiteral("Image Capture");
  owner.fix = QStringLiteral("Quit it");
  return owner;
}

TEST(Owner, PhotoImportAppsFollowTheCameraService) {
  const FakeRunningApps running(
      {QStringLiteral("Photos"), QStringLiteral("bash"), QStringLiteral("Preview"), QStringLiteral("Photos")});
  struct Case {
    const char *process;
    QStringList apps;
  };
  // The process is matched whatever its case, and also as a full path ending in ptpcamerad. Photos
  // runs twice and is listed once, bash is dropped, and Preview comes first although Photos runs
  // first, so the order is not that of the running list. An owner named Photos yields nothing even
  // while Photos runs.
  const Case cases[] = {
      {"PTPCamera", {QStringLiteral("Preview"), QStringLiteral("Photos")}},
      {"/System/Library/Image Capture/Support/ptpcamerad", {QStringLiteral("Preview"), QStringLiteral("Photos")}},
      {"PtPcAmErA", {QStringLiteral("Preview"), QStringLiteral("Photos")}},
      {"Photos", {}},
      {"", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(owner(c.process).photoImportApps(running), c.apps) << c.process;

  // Names match exactly.
  const FakeRunningApps near(
      {QStringLiteral("photos"), QStringLiteral("Image Capture "), QStringLiteral("Image Capture")});
  // "photos" differs in case and "Image Capture " in its trailing space, so one of the three names
  // is left.
  EXPECT_EQ(owner("PTPCamera").photoImportApps(near), QStringList{QStringLiteral("Image Capture")});
  EXPECT_EQ(owner("PTPCamera").photoImportApps(FakeRunningApps({})), QStringList{});
}

TEST(Owner, SystemListNamesThisProcess) {
  // The test program itself runs; its command name is cut to 15 bytes.
  const QStringList names = RunningApps::system().regularApplicationNames();
  // "app_tests" has 9 bytes and so is not cut. Renaming the test program means changing this name
  // too.
  EXPECT_TRUE(names.contains(QStringLiteral("app_tests"))) << names.join(QLatin1Char(',')).toStdString();
}

} // namespace
} // namespace vantorell
