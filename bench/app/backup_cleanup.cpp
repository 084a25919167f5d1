// The backup clean-up: removing 10,000 small backed-up files from a backup
// folder, to the Trash (the freedesktop Trash under a temporary home) and by
// deletion on a volume without a Trash; and grouping 100,000 missing files by
// folder as the clean-up sheet opens.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "model/backup/BackupCleanup.h"
#include "platform/FileOps.h"

namespace {

using namespace vantorell;

// 10,000 files over 100 folders put 100 files in each.
constexpr int kCleanupBenchFiles = 10'000;
constexpr int kCleanupBenchFolders = 100;
constexpr int kCleanupBenchMissing = 100'000;

// The system's operations, on a volume whose Trash always refuses.
class CleanupBenchNoTrash final : public FileOps {
public:
  Kind lstat(const QString &path) const override { return m_system.lstat(path); }
  // Refuses without touching the file, so the clean-up has to remove it through removeFile.
  bool moveToTrash(const QString &) override { return false; }
  bool removeFile(const QString &path) override { return m_system.removeFile(path); }

private:
  // Bound when the object is made, before cleanupBenchRun installs it with setShared. Looked up
  // after that, shared() could give back this very object and the forwarding calls would never
  // end.
  FileOps &m_system = FileOps::shared();
};

// Writes ten-byte files below `folder` and returns their paths relative to it, the form
// BackupCleanup::remove is given. File 205 goes to folder 205 % 100 = 5, as DCIM/5/IMG_205.jpg.
std::vector<QString> cleanupBenchFill(const QString &folder) {
  std::vector<QString> locals;
  locals.reserve(kCleanupBenchFiles);
  // The folders come first, as QFile::open does not create missing parents.
  for (int folderIndex = 0; folderIndex < kCleanupBenchFolders; ++folderIndex)
    QDir().mkpath(folder + QStringLiteral("/DCIM/%1").arg(folderIndex));
  for (int n = 0; n < kCleanupBenchFiles; ++n) {
    locals.push_back(QStringLiteral("DCIM/%1/IMG_%2.jpg").arg(n % kCleanupBenchFolders).arg(n));
    QFile file(folder + QLatin1Char('/') + locals.back());
    if (file.open(QIODevice::WriteOnly))
      file.write("0123456789");
  }
  return locals;
}

// Points HOME and XDG_DATA_HOME into a temporary folder for the whole run, so trashed files land
// there and go with it when the function returns.
void cleanupBenchRun(benchmark::State &state, bool trash) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  CleanupBenchNoTrash noTrash;
  if (!trash)
    FileOps::setShared(&noTrash);
  const QString folder = home.filePath(QStringLiteral("Backup"));
  std::size_t removed = 0;
  for (auto _ : state) {
    // Each removal uses up its files, so every iteration refills the folder with the clock
    // stopped. The data folder is emptied too, or the Trash would grow from one iteration to the
    // next and hold the same file names again.
    state.PauseTiming();
    QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    const std::vector<QString> locals = cleanupBenchFill(folder);
    state.ResumeTiming();
    const std::optional<QString> summary =
        BackupCleanup::remove(folder, locals, QStringLiteral("Bench"), [](const QString &) { return true; });
    // Keeps the last iteration's result; without a summary the counter shows 0.
    removed = summary ? locals.size() : 0;
    benchmark::DoNotOptimize(summary);
  }
  // `noTrash` is a local, so it must stop being the shared object before the function returns.
  FileOps::setShared(nullptr);
  qputenv("HOME", oldHome);
  qputenv("XDG_DATA_HOME", oldData);
  state.counters["files"] = double(removed);
  // The total over all iterations, which kIsRate divides by the measured time: three iterations
  // count 30,000 files.
  state.counters["rate"] =
      benchmark::Counter(double(kCleanupBenchFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BackupCleanupRemoveToTheTrash(benchmark::State &state) { cleanupBenchRun(state, true); }
BENCHMARK(BM_BackupCleanupRemoveToTheTrash)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BackupCleanupRemoveByDeletion(benchmark::State &state) { cleanupBenchRun(state, false); }
BENCHMARK(BM_BackupCleanupRemoveByDeletion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BackupCleanupGroupMissingFiles(benchmark::State &state) {
  std::vector<BackupScan::MissingFile> files;
  files.reserve(kCleanupBenchMissing);
  for (int n = 0; n < kCleanupBenchMissing; ++n) {
    // The numbers spread over 1,000 folders of 100 files: 1234 becomes
    // /DCIM/Camera234/IMG_1234.jpg. The last field is the same path without its leading slash.
    const QString path = QStringLiteral("/DCIM/Camera%1/IMG_%2.jpg").arg(n % 1000).arg(n);
    files.push_back({0x00010001, path, 2'000'000, path.mid(1)});
  }
  std::size_t groups = 0;
  for (auto _ : state) {
    const BackupCleanup::Groups grouped = BackupCleanup::group(files);
    groups = std::size_t(grouped.size());
    benchmark::DoNotOptimize(groups);
  }
  state.counters["folders"] = double(groups);
  state.counters["files"] =
      benchmark::Counter(double(kCleanupBenchMissing) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BackupCleanupGroupMissingFiles)->Unit(benchmark::kMillisecond);

} // namespace
