// Reading a big folder of the simulated phone page by page, as the application
// does: the first page of a folder not listed before, the whole folder in pages
// of 200 from an empty cache, and the whole folder again from the cache. A page
// answered from the cache costs what its entries cost, so the cached run grows
// in proportion to the folder's size. On a phone without property lists the
// folder is read object by object: in pages, and whole, each time after the
// folder alone was forgotten (as a refresh, or a check that found other
// objects, forgets it), so that the reading made again is measured. The "Load"
// runs read the same pages as one load the core follows by number, as the
// application does; "EachAfterAChange" places a change in the folder's listing
// before each page, so that the load looks its positions up again each time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "device/device.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"

namespace {

using namespace qx;

constexpr uint64_t PAGES_PAGE_SIZE = 200;

// One simulated phone per folder size, each with the folder /Big of that size.
struct PagesPhone {
    mock::MockPhone phone = mock::MockPhone::bare();
    std::optional<device::Device> device;

    explicit PagesPhone(int files, bool prop_lists = true) {
        phone.lock()->config.object_prop_lists = prop_lists;
        for (int i = 0; i < files; ++i)
            (void)phone.add_file(mock::INTERNAL_STORAGE, "Big/IMG_" + std::to_string(100000 + i) + ".jpg", {},
                                 1700000000);
        auto opened = device::Device::open("mock-pages", std::nullopt, phone.transport(), {});
        if (!opened) std::abort();
        device.emplace(std::move(*opened));
    }
};

PagesPhone& pages_phone(int files, bool prop_lists = true) {
    static std::map<std::pair<int, bool>, std::unique_ptr<PagesPhone>> phones;
    auto& p = phones[{files, prop_lists}];
    if (!p) {
        p = std::make_unique<PagesPhone>(files, prop_lists);
        // One listing first, so the simulated phone's own first-time work is not measured.
        (void)p->device->list(mock::INTERNAL_STORAGE, "/Big");
    }
    return *p;
}

// How the pages are asked for: by position alone or as one load followed by
// number, each with or without a change placed in the folder before each page.
enum class Pages { ByPosition, ByPositionEachAfterAChange, Load, LoadEachAfterAChange };

// Reads pages of /Big from the start: only the first, or all of them.
// Answers the number of entries read, 0 on a failure.
uint64_t pages_read(const device::Device& d, bool all, Pages how = Pages::ByPosition) {
    uint64_t read = 0;
    uint64_t load = 0;
    std::optional<device::Entry> changed;
    for (uint64_t offset = 0;; offset += PAGES_PAGE_SIZE) {
        if ((how == Pages::LoadEachAfterAChange || how == Pages::ByPositionEachAfterAChange) && changed)
            d.apply_change({device::ListingChange::Kind::Place, changed->handle, changed, false});
        const bool by_position = how == Pages::ByPosition || how == Pages::ByPositionEachAfterAChange;
        auto page = by_position ? d.list_page(mock::INTERNAL_STORAGE, "/Big", offset, PAGES_PAGE_SIZE)
                                : d.list_page(mock::INTERNAL_STORAGE, "/Big", offset, PAGES_PAGE_SIZE, load);
        if (!page) return 0;
        if (!changed && !page->entries.empty()) changed = page->entries.front();
        read += page->entries.size();
        benchmark::DoNotOptimize(page);
        if (!all || offset + PAGES_PAGE_SIZE >= page->total) return read;
    }
}

void pages_run(benchmark::State& state, bool all, bool cached, Pages how = Pages::ByPosition) {
    const int files = static_cast<int>(state.range(0));
    const device::Device& d = *pages_phone(files).device;
    d.invalidate_all();
    if (cached && pages_read(d, true) != static_cast<uint64_t>(files)) return state.SkipWithError("listing failed");
    for (auto _ : state) {
        if (!cached) d.invalidate_all();
        if (pages_read(d, all, how) == 0) return state.SkipWithError("listing failed");
    }
    const uint64_t per_run = all ? static_cast<uint64_t>(files) : PAGES_PAGE_SIZE;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * per_run));
    // Time per entry read: flat across folder sizes when pages cost what their entries cost.
    state.counters["time_per_entry"] = benchmark::Counter(static_cast<double>(state.iterations() * per_run),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument: the folder's size.
void BM_PagesFirst(benchmark::State& state) { pages_run(state, false, false); }
void BM_PagesAll(benchmark::State& state) { pages_run(state, true, false); }
void BM_PagesAllCached(benchmark::State& state) { pages_run(state, true, true); }
void BM_LoadPagesAll(benchmark::State& state) { pages_run(state, true, false, Pages::Load); }
void BM_LoadPagesAllCached(benchmark::State& state) { pages_run(state, true, true, Pages::Load); }
void BM_PagesEachAfterAChange(benchmark::State& state) {
    pages_run(state, true, true, Pages::ByPositionEachAfterAChange);
}
void BM_LoadPagesEachAfterAChange(benchmark::State& state) {
    pages_run(state, true, true, Pages::LoadEachAfterAChange);
}

// The folder read object by object, forgotten alone before each read: in
// pages, or whole.
void object_by_object_run(benchmark::State& state, bool in_pages, Pages how = Pages::ByPosition) {
    const int files = static_cast<int>(state.range(0));
    const device::Device& d = *pages_phone(files, false).device;
    d.invalidate_all();
    if (pages_read(d, true) != static_cast<uint64_t>(files)) return state.SkipWithError("listing failed");
    for (auto _ : state) {
        if (!d.forget_folder(mock::INTERNAL_STORAGE, "/Big")) return state.SkipWithError("forget failed");
        if (in_pages) {
            if (pages_read(d, true, how) != static_cast<uint64_t>(files)) return state.SkipWithError("listing failed");
        } else {
            auto whole = d.list(mock::INTERNAL_STORAGE, "/Big");
            if (!whole || whole->size() != static_cast<size_t>(files)) return state.SkipWithError("listing failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files);
}

void BM_PagesAgainObjectByObject(benchmark::State& state) { object_by_object_run(state, true); }
void BM_WholeAgainObjectByObject(benchmark::State& state) { object_by_object_run(state, false); }
void BM_LoadPagesAgainObjectByObject(benchmark::State& state) { object_by_object_run(state, true, Pages::Load); }

BENCHMARK(BM_PagesFirst)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesAll)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesAllCached)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesAgainObjectByObject)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeAgainObjectByObject)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPagesAll)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPagesAllCached)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesEachAfterAChange)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPagesEachAfterAChange)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPagesAgainObjectByObject)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
