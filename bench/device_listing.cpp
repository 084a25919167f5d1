// Listing a large folder on the simulated phone in each property-list mode, and
// looking up a deep path with and without the listing cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "counting_transport.hpp"
#include "device/device.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"

namespace {

using namespace qx;

// Measures folder listing and path lookup by time and by commands sent. Two simulated phones, one
// with property lists and one without, are built on first use and kept for the whole process, each
// opened through a counting transport. The benchmarks on the first phone share its mode and its
// listing cache, so each sets the mode and empties the cache itself, and the order of runs does
// not matter. Inside the loops the command counter is read on both sides of the call, and the
// summed differences are divided by the iterations.
constexpr int FILES = 10'000;
constexpr int DEPTH = 10;

struct Phone {
    mock::MockPhone phone;
    std::shared_ptr<bench::CountingTransport::Counts> transactions =
        std::make_shared<bench::CountingTransport::Counts>();
    // Declared after the phone and the counts, so it is destroyed before them.
    std::optional<device::Device> device;
    std::string deep_path;

    explicit Phone(bool prop_lists = true) : phone(bare(prop_lists)) {
        for (int i = 0; i < FILES; ++i)
            (void)phone.add_file(mock::INTERNAL_STORAGE, "Big/IMG_" + std::to_string(100000 + i) + ".jpg", {},
                                 1700000000);
        // Gives /level0/level1 and so on to /level9/leaf.txt, so a lookup from an empty cache has
        // ten folders to pass before the file.
        for (int i = 0; i < DEPTH; ++i) deep_path += "/level" + std::to_string(i);
        deep_path += "/leaf.txt";
        (void)phone.add_file(mock::INTERNAL_STORAGE, deep_path, {1}, 1700000000);
        auto opened = device::Device::open(
            "mock-1", std::nullopt, std::make_unique<bench::CountingTransport>(phone.transport(), transactions), {});
        if (!opened) std::abort();
        device.emplace(std::move(*opened));
    }

    static mock::MockPhone bare(bool prop_lists) {
        mock::MockPhone phone = mock::MockPhone::bare();
        phone.lock()->config.object_prop_lists = prop_lists;
        return phone;
    }
};

Phone& shared_phone() {
    static Phone phone;
    return phone;
}

// A phone without GetObjectPropList: every file is read object by object.
Phone& phone_without_lists() {
    static Phone phone(false);
    return phone;
}

void BM_ListFolder(benchmark::State& state) {
    Phone& p = shared_phone();
    const device::Device& d = *p.device;
    const auto mode = static_cast<uint8_t>(state.range(0));
    d.shared()->prop_list_mode.store(mode);
    // Resolved before the loop so that the commands for finding /Big are not counted as part of
    // listing it.
    auto folder = d.stat(mock::INTERNAL_STORAGE, "/Big");
    if (!folder) {
        state.SkipWithError("no folder");
        return;
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        // Without this, rounds after the first could be answered from the cache. It runs before
        // the counter is read but inside the timed part.
        d.invalidate_all();
        const uint64_t before = p.transactions->commands.load();
        auto listing = d.children(mock::INTERNAL_STORAGE, folder->handle, folder->path);
        transactions += p.transactions->commands.load() - before;
        // A short listing would pass for a fast one, so the size is checked as well as the result.
        if (!listing || listing->size() != FILES) {
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(listing);
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
    // The rate divides entries by seconds and the inversion turns that around: 5 rounds of 10,000
    // entries in 0.1 s give 2 microseconds per entry.
    state.counters["time_per_entry"] = benchmark::Counter(static_cast<double>(state.iterations()) * FILES,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListFolder)->Arg(1)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);

// The same folder on a phone without property lists: every file is read
// object by object; the transactions counter is the requests of one read.
void BM_ListFolderObjectByObject(benchmark::State& state) {
    Phone& p = phone_without_lists();
    const device::Device& d = *p.device;
    auto folder = d.stat(mock::INTERNAL_STORAGE, "/Big");
    if (!folder) {
        state.SkipWithError("no folder");
        return;
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        d.invalidate_all();
        const uint64_t before = p.transactions->commands.load();
        auto listing = d.children(mock::INTERNAL_STORAGE, folder->handle, folder->path);
        transactions += p.transactions->commands.load() - before;
        if (!listing || listing->size() != FILES) {
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(listing);
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ListFolderObjectByObject)->Unit(benchmark::kMillisecond);

void BM_StatDeepPath(benchmark::State& state) {
    Phone& p = shared_phone();
    const device::Device& d = *p.device;
    const bool cached = state.range(0) != 0;
    // Set here because a listing run on the same phone may have left another mode.
    d.shared()->prop_list_mode.store(1);
    d.invalidate_all();
    // Fills the cache outside the timed loop. The result is dropped, since a path that can't be
    // found fails the check in the loop.
    if (cached) (void)d.stat(mock::INTERNAL_STORAGE, p.deep_path);
    uint64_t transactions = 0;
    for (auto _ : state) {
        if (!cached) d.invalidate_all();
        const uint64_t before = p.transactions->commands.load();
        auto entry = d.stat(mock::INTERNAL_STORAGE, p.deep_path);
        transactions += p.transactions->commands.load() - before;
        if (!entry) {
            state.SkipWithError("stat failed");
            return;
        }
        benchmark::DoNotOptimize(entry);
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StatDeepPath)->Arg(0)->Arg(1)->ArgName("cached")->Unit(benchmark::kMicrosecond);

} // namespace
