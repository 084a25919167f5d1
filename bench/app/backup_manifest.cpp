// The backup manifest on the main thread, when a backup sheet opens or a
// backup ends: decoding a manifest of 1,000 runs with 500 failures each, and
// BackupStore::refresh of a record whose folder holds it (read, decode,
// summarise and save the record). The core keeps the last 20 runs, so 20 runs
// is the largest manifest it writes; 1,000 is the worst case a reader meets.
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupManifest.h"
#include "platform/DefaultsStore.h"

namespace {

using namespace vantorell;

constexpr int kBenchFailures = 500;

QByteArray benchManifest(int runs) {
  std::string text = R"({"version":1,"app":"Vantorell","created":1,"storages":[],)"
                     R"("device":{"key":"Google|Pixel 8|SER1","serial":"SER1","name":"Pixel 8"},"runs":[)";
  for (int r = 0; r < runs; ++r) {
    if (r)
      text += ',';
    text += R"({"started":1700000000,"finished":1700000600,"state":"completed","found":12000,)"
            R"("found_bytes":48000000000,"copied":10,"copied_bytes":5000,"replaced":0,"unchanged":11490,)"
            R"("missing":0,"missing_bytes":0,"failed_count":500,"failed":[)";
    for (int f = 0; f < kBenchFailures; ++f) {
      if (f)
        text += ',';
      text += R"({"storage_id":65537,"path":"/DCIM/Camera/IMG_)" + std::to_string(f) +
              R"(.jpg","error":{"code":8,"kind":"protocol","message":"The phone did not answer","mtp_code":8194}})";
    }
    text += R"(],"stopped":null})";
  }
  text += "]}";
  return QByteArray::fromStdString(text);
}

void BM_DecodeManifest(benchmark::State &state) {
  const QByteArray json = benchManifest(int(state.range(0)));
  for (auto _ : state) {
    std::optional<BackupManifest> manifest = BackupManifest::decode(json);
    if (!manifest || manifest->runs.size() != size_t(state.range(0)))
      state.SkipWithError("the manifest did not decode");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}
BENCHMARK(BM_DecodeManifest)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RefreshRecord(benchmark::State &state) {
  QTemporaryDir home;
  DefaultsStore defaults(home.filePath("defaults.json"));
  DefaultsStore::setShared(&defaults);
  const QString folder = home.filePath("Backups");
  QDir().mkpath(folder + "/.vantorell");
  QFile file(BackupManifest::manifestPath(folder));
  file.open(QIODevice::WriteOnly);
  file.write(benchManifest(int(state.range(0))));
  file.close();
  BackupStore::save(BackupRecord{"SER1", "Google|Pixel 8|SER1", "Pixel 8", folder, {}, {}, {}, {}, {}, {}, {}});
  for (auto _ : state) {
    std::optional<BackupRecord> record = BackupStore::refresh("SER1");
    if (!record || !record->lastRun)
      state.SkipWithError("the record was not refreshed");
    benchmark::DoNotOptimize(record);
  }
  DefaultsStore::setShared(nullptr);
}
BENCHMARK(BM_RefreshRecord)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
