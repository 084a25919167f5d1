// The readers against what the core's backup job really writes: a backup of
// the simulated phone, then its manifest, file index, count report and the
// record refreshed from them.
#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupManifest.h"
#include "model/backuprules/BackupScan.h"
#include "model/phone/PhoneKey.h"

#include "bridge/Collector.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"
#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

TEST(BackupCoreFilesTest, ReadsWhatABackupOfTheSimulatedPhoneWrote) {
  vantorell::testing::FakeClock clock;
  vantorell::testing::ScopedDefaults defaults;
  QTemporaryDir folder;
  // Three files of 1000, 300 and 500 bytes, one of them under /Music, so that leaving that folder
  // out changes both the count and the sum.
  auto manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"files":[{"path":"/DCIM/Camera/a.jpg","size":1000},)"
                     R"({"path":"/DCIM/b.jpg","size":300},{"path":"/Music/c.mp3","size":500}]})"));
  const std::vector<DeviceSummary> listed = manager->devices();
  ASSERT_FALSE(listed.empty());
  auto device = manager->open(listed[0].id);
  const DeviceDetails details = device->details();
  // Built the same way for the expectation as for the record saved below: the listed serial goes
  // in beside the one from the details, for a phone whose details give none.
  const QString key = phoneKey(details.manufacturer, details.model, details.serial, listed[0].serial);

  auto snapshots = std::make_shared<bridgetest::Collector<JobSnapshot>>();
  auto queue = PhoneQueue::create(device, snapshots->handler());
  // The exclusion pairs a storage number with a path. 65537 is the storage the report has to list
  // again further down.
  queue->add(BackupRequest{folder.path(), {{65537, "/Music"}}, "Pixel"});
  // Snapshots arrive through the handler while the queue works, so the folder is read only after a
  // finished one. Reading it earlier could meet a half-written backup.
  ASSERT_TRUE(snapshots->waitFor([](const JobSnapshot &s) { return s.isFinished(); }));
  const JobSnapshot last = snapshots->records().back();
  ASSERT_EQ(last.state, JobSnapshot::State::completed);

  const BackupScan scan(last.report);
  EXPECT_EQ(scan.found, 2) << "the excluded folder is not backed up";
  // 1000 + 300 bytes; the 500 bytes under /Music are not counted.
  EXPECT_EQ(scan.foundBytes, 1300);
  ASSERT_FALSE(scan.storages.empty());
  EXPECT_EQ(scan.storages[0].id, 65537u);

  const std::optional<BackupManifest> manifest = BackupManifest::read(folder.path());
  ASSERT_TRUE(manifest) << "the core's manifest decodes strictly";
  EXPECT_EQ(BackupManifest::head(folder.path()), (BackupManifest::Head{1, key, "Pixel"}));
  ASSERT_EQ(manifest->runs.size(), 1u);
  EXPECT_EQ(manifest->runs[0].state, "completed");
  EXPECT_EQ(manifest->runs[0].copied, 2);
  EXPECT_EQ(BackupManifest::files(folder.path()).size(), 2u);

  // Saved with an outdated name and no runs, so what the refreshed record holds of either can only
  // come from the manifest in the folder.
  BackupStore::save(BackupRecord{"S", key, "Old name", folder.path(), {}, {}, {"65537:/Music"}, {}, {}, {}, {}});
  const std::optional<BackupRecord> record = BackupStore::refresh("S");
  ASSERT_TRUE(record && record->lastRun);
  EXPECT_EQ(record->name, "Pixel");
  EXPECT_EQ(record->lastRun->totalFiles, 2);
  EXPECT_EQ(record->lastRun->totalBytes, 1300);
  // The one run completed, so its finish time is also the time of the last completed backup.
  EXPECT_EQ(record->lastCompleted, record->lastRun->finished);
}
