// Strict decoding of the core's JSON: folder listings of 200, 10,000 and
// 50,000 entries, and a job snapshot whose report names 1,000 files.
// Reports records per second and heap allocations per record.
#include <atomic>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bridge/Entry.h"
#include "bridge/JobSnapshot.h"
#include "bridge/TransferReport.h"

// Every heap allocation of the process, operator new and Qt's containers alike.
extern "C" {
// glibc's own entry points to its allocator. The replacements below need them, since calling
// malloc from within malloc would recurse.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

// Starts from a constant, so it is ready for allocations made before main. Relaxed order is
// enough: only the total matters, and no other data is published through it.
static std::atomic<long> allocations{0};

// A definition in the executable takes the place of the library's, for shared libraries such as Qt
// too. free needs no replacement, because the blocks still come from glibc's allocator.
void *malloc(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Counts one for each call, even when the block grows in place.
void *realloc(void *p, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
}

namespace {

using namespace vantorell;

// A JSON array of `count` entries that differ in handle, name, path and size: entry 0 has handle
// 100 and size 180000, entry 1 has 101 and 180001.
std::string entries(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i)
      out += ',';
    const std::string n = std::to_string(i);
    out += R"({"handle":)" + std::to_string(100 + i) + R"(,"storage_id":65537,"parent":10,"name":"PXL_20231114_)" + n +
           R"(.jpg","path":"/DCIM/Camera/PXL_20231114_)" + n + R"(.jpg","is_folder":false,"size":)" +
           std::to_string(180000 + i) +
           R"(,"modified":1700000000,"created":null,"format":14337,"kind":"image","width":4032,"height":3024,)"
           R"("duration_ms":null})";
  }
  return out + "]";
}

// `files` sets only the length of the report's list. The totals are fixed for 1,000 files of
// 2,400,000 bytes each, 2,400,000,000 in all, so another count would contradict them.
std::string snapshotWithReport(int files) {
  std::string list;
  for (int i = 0; i < files; ++i) {
    if (i)
      list += ',';
    const std::string n = std::to_string(i);
    list += R"({"source":"/DCIM/Camera/IMG_)" + n + R"(.jpg","destination":"/home/me/Pictures/IMG_)" + n +
            R"(.jpg","bytes":2400000,"outcome":"copied","original_name":null,"removed":false})";
  }
  return R"({"id":7,"kind":"import","title":"1000 items","state":"completed","progress":{"bytes_done":2400000000,)"
         R"("bytes_total":2400000000,"files_done":1000,"files_total":1000,"current":""},"report":{"transfer":)"
         R"({"files":[)" +
         list + R"(],"failed":[],"bytes":2400000000},"found":1200,"already_imported":200},"error":null})";
}

// Call it after the timed loop. It reads the counter before anything else, so that its own
// counters' allocations stay out. With 30,000 allocations over 50 iterations of 200 records, it
// reports 30,000 / 10,000 = 3 per record.
void report(benchmark::State &state, long before, long records) {
  const long made = allocations.load() - before;
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["allocs_per_record"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations() * records));
}

void EntryArray(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = entries(count);
  // Read once the text is built, so the input's own allocations are not counted.
  const long before = allocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(Decoder::decode<std::vector<Entry>>(text));
  report(state, before, count);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(EntryArray)->Arg(200)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void SnapshotWithReport(benchmark::State &state) {
  const std::string text = snapshotWithReport(1000);
  const long before = allocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(Decoder::decode<JobSnapshot>(text));
  // The whole snapshot counts as one record, so the figure is allocations per snapshot, not per
  // file.
  report(state, before, 1);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(SnapshotWithReport)->Unit(benchmark::kMillisecond);

// The snapshot is decoded once, ahead of the count. The loop measures only making a TransferReport
// from its report and asking for copied(), spread over the 1,000 files listed.
void SnapshotReportRead(benchmark::State &state) {
  const JobSnapshot snapshot = Decoder::decode<JobSnapshot>(snapshotWithReport(1000));
  const long before = allocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(TransferReport(snapshot.report).copied());
  report(state, before, 1000);
}
BENCHMARK(SnapshotReportRead)->Unit(benchmark::kMicrosecond);

} // namespace
