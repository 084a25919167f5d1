// The same-name scan of a copy to this computer: 100,000 files walked below
// one selected phone folder (the walk itself faked) tested against a
// destination that already holds 10,000 of them.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "model/transfer/ConflictScan.h"

namespace {

using namespace vantorell;

constexpr int kSameNameBenchFiles = 100'000;
constexpr int kSameNameBenchTaken = 10'000;
constexpr int kSameNameBenchFolders = 100;

// The name is the last part of the path: "/DCIM/Camera/2003/IMG_3.jpg" gives "IMG_3.jpg".
Entry sameNameBenchEntry(const QString &path, bool folder) {
  Entry entry;
  entry.storageId = 0x00010001;
  entry.path = path;
  entry.name = path.section(QLatin1Char('/'), -1);
  entry.isFolder = folder;
  entry.size = folder ? 0 : 2'000'000;
  entry.kind = folder ? QStringLiteral("folder") : QStringLiteral("image");
  return entry;
}

void BM_SameNameScanOfAWalkedFolder(benchmark::State &state) {
  QTemporaryDir destination;
  const Entry camera = sameNameBenchEntry(QStringLiteral("/DCIM/Camera"), true);
  std::vector<Entry> walked;
  walked.reserve(kSameNameBenchFiles + kSameNameBenchFolders);
  // The subfolders are made in the destination too, because opening a file for writing below does
  // not create missing folders.
  for (int folder = 0; folder < kSameNameBenchFolders; ++folder) {
    const QString sub = QStringLiteral("/DCIM/Camera/%1").arg(2000 + folder);
    walked.push_back(sameNameBenchEntry(sub, true));
    QDir().mkpath(destination.filePath(QStringLiteral("Camera/%1").arg(2000 + folder)));
  }
  for (int k = 0; k < kSameNameBenchFiles; ++k) {
    // Files go round the folders in turn, 1,000 to each: 12,345 becomes
    // "Camera/2045/IMG_12345.jpg". The same relative path serves the phone and the destination,
    // which is what makes the names meet.
    const QString relative = QStringLiteral("Camera/%1/IMG_%2.jpg").arg(2000 + k % kSameNameBenchFolders).arg(k);
    walked.push_back(sameNameBenchEntry(QStringLiteral("/DCIM/") + relative, false));
    // Every tenth file is created, empty. As the folder is k % 100, these all land in 2000, 2010
    // and so on to 2090: those ten folders are completely taken and the other ninety stay empty.
    if (k % (kSameNameBenchFiles / kSameNameBenchTaken) == 0)
      QFile(destination.filePath(relative)).open(QIODevice::WriteOnly);
  }
  std::size_t found = 0;
  // The loop itself changes neither the walk nor the destination, so the count kept from the last
  // pass stands for the others.
  for (auto _ : state) {
    const auto questions = ConflictScan::folderQuestions(camera, walked, destination.path());
    found = questions.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["questions"] = double(found);
  // Files tested per second over all passes; the 100 subfolders in the walk are not counted.
  state.counters["files"] =
      benchmark::Counter(double(kSameNameBenchFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameNameScanOfAWalkedFolder)->Unit(benchmark::kMillisecond);

} // namespace
