// The new-photo count of a camera folder of 10,000, 50,000 and 100,000
// photos, once the folder is listed: the count the application asks for at
// phone-ready (import::count_pending, from the listing cache, a number back)
// beside the road it replaced (the pending list written as JSON and read back
// to take its length). Counters: the phone transactions per count and the
// time per photo.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "counting_transport.hpp"
#include "device/device.hpp"
#include "device/entry.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"

namespace {

using namespace qx;

const import::ImportOptions& new_photo_options() {
    static const import::ImportOptions options = [] {
        import::ImportOptions o;
        o.folders = {"DCIM", "Pictures", "Movies", "Screenshots"};
        return o;
    }();
    return options;
}

// A phone with `photos` photos in /DCIM/Camera, the folder listed once (as the
// window's listing leaves it in the cache), and an import history that holds
// a tenth of them.
struct CameraPhone {
    mock::MockPhone phone = mock::MockPhone::bare();
    std::shared_ptr<bench::CountingTransport::Counts> transactions =
        std::make_shared<bench::CountingTransport::Counts>();
    std::optional<device::Device> device;
    std::filesystem::path state_file;
    uint64_t pending = 0;

    explicit CameraPhone(int photos) {
        for (int i = 0; i < photos; ++i)
            if (!phone.add_synthetic_file(mock::INTERNAL_STORAGE,
                                          "DCIM/Camera/IMG_" + std::to_string(1000000 + i) + ".jpg",
                                          1000 + static_cast<uint64_t>(i % 977), 1, 1600000000 + i))
                std::abort();
        auto opened = device::Device::open(
            "mock-1", std::nullopt, std::make_unique<bench::CountingTransport>(phone.transport(), transactions), {});
        if (!opened) std::abort();
        device.emplace(std::move(*opened));
        if (!device->list(mock::INTERNAL_STORAGE, "/DCIM/Camera")) std::abort();

        state_file = std::filesystem::temp_directory_path() /
                     ("bench-import-count-" + std::to_string(::getpid()) + "-" + std::to_string(photos) + ".json");
        std::filesystem::remove(state_file);
        auto listed = import::pending(*device, state_file, new_photo_options(), transfer::Control());
        if (!listed) std::abort();
        std::vector<import::MarkItem> imported;
        for (size_t i = 0; i < listed->size(); i += 10) {
            const device::Entry& e = (*listed)[i];
            imported.push_back({e.storage_id, e.path, e.size, e.modified});
        }
        if (!import::mark_imported(device->key(), state_file, imported)) std::abort();
        pending = listed->size() - imported.size();
    }
    ~CameraPhone() { std::filesystem::remove(state_file); }
};

CameraPhone& camera_phone(int photos) {
    static std::map<int, std::unique_ptr<CameraPhone>> phones;
    auto& slot = phones[photos];
    if (!slot) slot = std::make_unique<CameraPhone>(photos);
    return *slot;
}

template <class Count> void run_count(benchmark::State& state, Count count) {
    const int photos = static_cast<int>(state.range(0));
    CameraPhone& p = camera_phone(photos);
    uint64_t transactions = 0;
    for (auto _ : state) {
        const uint64_t before = p.transactions->commands.load();
        const uint64_t counted = count(p);
        transactions += p.transactions->commands.load() - before;
        if (counted != p.pending) {
            state.SkipWithError("wrong count");
            return;
        }
        benchmark::DoNotOptimize(counted);
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
    state.counters["time_per_photo"] = benchmark::Counter(static_cast<double>(state.iterations()) * photos,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The count as the application asks for it now.
void BM_NewPhotoCount(benchmark::State& state) {
    run_count(state, [](CameraPhone& p) {
        auto counted = import::count_pending(*p.device, p.state_file, new_photo_options(), transfer::Control());
        return counted ? *counted : ~uint64_t{0};
    });
}
BENCHMARK(BM_NewPhotoCount)->Arg(10'000)->Arg(50'000)->Arg(100'000)->ArgName("photos")->Unit(benchmark::kMillisecond);

// The road it replaced: the pending list, written as JSON and read back.
void BM_NewPhotoListAsJson(benchmark::State& state) {
    run_count(state, [](CameraPhone& p) -> uint64_t {
        auto listed = import::pending(*p.device, p.state_file, new_photo_options(), transfer::Control());
        if (!listed) return ~uint64_t{0};
        const std::string text = device::to_json_text(*listed);
        return nlohmann::json::parse(text).size();
    });
}
BENCHMARK(BM_NewPhotoListAsJson)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->ArgName("photos")
    ->Unit(benchmark::kMillisecond);

} // namespace
