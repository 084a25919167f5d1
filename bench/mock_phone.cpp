// The simulated phone under the core's session: reading a 4 GiB generated file
// at unlimited speed (throughput and peak memory), and listing a folder of
// 10,000 files with one property-list request.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "mock/fixture.hpp"
#include "ptp/datasets.hpp"
#include "session/session.hpp"

namespace mock = qx::mock;
namespace session = qx::session;

namespace {

// The peak resident set of the process so far, in MiB.
double max_rss_mib() {
    rusage usage{};
    // The kernel's figure is a high-water mark for the whole process and does not go down when
    // memory is freed, so earlier benchmarks in the same run count towards it.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// Opens the simulation's first device as a session, or returns null when the session can't be
// opened, which each caller checks.
std::unique_ptr<session::Session> open_session(mock::Simulation& sim) {
    const auto list = sim.backend->scan();
    auto transport = sim.backend->open(list->front());
    session::Options options;
    // Replaces the session's waiting with nothing, so pauses it asks for do not enter the measured
    // time.
    options.sleep = [](session::Duration) {};
    auto s = session::Session::open(std::move(*transport), std::move(options));
    return s ? std::move(*s) : nullptr;
}

// Adds up the sizes of the pieces and keeps none of the bytes, so the measured memory is not that
// of a 4 GiB buffer and the total can be compared with the file's size.
struct CountingSink final : session::DataSink {
    uint64_t bytes = 0;
    qx::Status data(std::span<const uint8_t> piece) override {
        bytes += piece.size();
        benchmark::DoNotOptimize(piece.data());
        return {};
    }
};

void BM_ReadSynthetic4GiB(benchmark::State& state) {
    // The widening comes before the shift: the result is 4,294,967,296, one more than a 32-bit
    // unsigned value can hold.
    constexpr uint64_t size = uint64_t{4} << 30;
    auto sim = mock::Simulation::from_fixture(R"({"bare": true})");
    const uint32_t handle = *sim->phone.add_synthetic_file(mock::INTERNAL_STORAGE, "Movies/big.mp4", size, 7, 0);
    auto s = open_session(*sim);
    if (!s) {
        state.SkipWithError("the session did not open");
        return;
    }
    // Taken once the session is open, so the growth reported below leaves out the setup. If an
    // earlier benchmark peaked higher than this read does, the growth is 0.
    const double rss_before = max_rss_mib();
    for (auto _ : state) {
        // New for each round, since the check below compares its total with one read of the file.
        CountingSink sink;
        auto r = s->call_into(0x1009, {handle}, sink);
        if (!r || sink.bytes != size) {
            state.SkipWithError("the read failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["max_rss_MiB"] = max_rss_mib();
    state.counters["rss_growth_MiB"] = max_rss_mib() - rss_before;
    state.counters["chunk_MiB"] = static_cast<double>(s->chunk()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadSynthetic4GiB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ListFolderOf10000(benchmark::State& state) {
    auto sim = mock::Simulation::from_fixture(R"({"bare": true})");
    for (int i = 0; i < 10000; ++i)
        (void)sim->phone.add_synthetic_file(mock::INTERNAL_STORAGE, "Big/IMG_" + std::to_string(100000 + i) + ".jpg",
                                            4000000 + static_cast<uint64_t>(i), 7, 1700000000 + i);
    const uint32_t folder = *sim->phone.lock()->find(mock::INTERNAL_STORAGE, "Big");
    auto s = open_session(*sim);
    if (!s) {
        state.SkipWithError("the session did not open");
        return;
    }
    size_t entries = 0;
    for (auto _ : state) {
        auto r = s->call_in(0x9805, {folder, 0, 0xFFFFFFFF, 0, 1});
        if (!r) {
            state.SkipWithError("the listing failed");
            return;
        }
        // Parsing is inside the timed loop, so the result covers the request and the decoding
        // together.
        auto list = qx::ptp::datasets::parse_prop_list(r->first);
        if (!list) {
            state.SkipWithError("the property list did not parse");
            return;
        }
        entries = list->size();
        benchmark::DoNotOptimize(list->data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["max_rss_MiB"] = max_rss_mib();
}
BENCHMARK(BM_ListFolderOf10000)->Unit(benchmark::kMillisecond);

// Builds a simulated phone from a fixture with `count` files in one folder,
// then lists that folder once through a session: each file of the fixture
// looks its folder up by name, so this shows whether the lookups grow with
// the folder.
void BM_BuildAndListFixtureFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string fixture = R"({"bare": true, "files": [)";
    // The comma goes before each file but the first, so a count of 2 gives two objects with one
    // comma between them. The text is built once, ahead of the timing.
    for (int i = 0; i < count; ++i)
        fixture += (i ? "," : "") + std::string(R"({"path": "DCIM/Camera/IMG_)") + std::to_string(100000 + i) +
                   R"(.jpg", "size": 1})";
    fixture += "]}";
    size_t entries = 0;
    for (auto _ : state) {
        // Loaded anew in each round because building the phone is part of what is timed.
        auto sim = mock::Simulation::from_fixture(std::string_view(fixture));
        if (!sim) {
            state.SkipWithError("the fixture did not load");
            return;
        }
        const uint32_t folder = *sim->phone.lock()->find(mock::INTERNAL_STORAGE, "DCIM/Camera");
        auto s = open_session(*sim);
        if (!s) {
            state.SkipWithError("the session did not open");
            return;
        }
        auto r = s->call_in(0x9805, {folder, 0, 0xFFFFFFFF, 0, 1});
        if (!r) {
            state.SkipWithError("the listing failed");
            return;
        }
        auto list = qx::ptp::datasets::parse_prop_list(r->first);
        if (!list) {
            state.SkipWithError("the listing failed");
            return;
        }
        entries = list->size();
    }
    // Items per second can be compared between 10,000 and 50,000 files: about equal means the cost
    // per file stays level, a clear drop means it grows with the folder.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_BuildAndListFixtureFolder)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
