// Speed of the PTP codec: command containers out, response containers in, and
// the object property list of a large folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ptp/container.hpp"
#include "ptp/datasets.hpp"

namespace container = qx::ptp::container;
namespace datasets = qx::ptp::datasets;
using qx::ptp::data::Value;

// The transaction id rises with each pass, so neighbouring iterations encode different containers,
// and DoNotOptimize on the data pointer keeps the compiler from dropping a result that nothing
// else uses.
static void BM_ContainerEncode(benchmark::State& state) {
    const uint32_t params[] = {0x00010001, 0x3801, 0xFFFFFFFF, 0, 1};
    uint32_t tid = 1;
    for (auto _ : state) {
        auto bytes = container::Params::encode(container::Type::Command, 0x9805, tid++, params);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContainerEncode);

static void BM_ContainerParse(benchmark::State& state) {
    const uint32_t params[] = {1, 2, 3};
    // Encoded once outside the loop, so the timing covers decoding alone.
    const auto bytes = container::Params::encode(container::Type::Response, 0x2001, 7, params);
    for (auto _ : state) {
        auto c = container::Params::decode(bytes);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContainerParse);

static void BM_HeaderParse(benchmark::State& state) {
    // No payload is built here: the length field merely holds 1048576, and parse is handed just
    // the bytes that Header::encode returned.
    container::Header h{.length = 1u << 20, .type = container::Type::Data, .code = 0x1009, .transaction_id = 9};
    const auto bytes = h.encode();
    for (auto _ : state) {
        auto parsed = container::Header::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeaderParse);

// A folder listing as a phone answers GetObjectPropList: per object its storage,
// format, size, name and modification date.
static std::vector<uint8_t> folder_prop_list(size_t entries) {
    std::vector<datasets::PropListEntry> list;
    list.reserve(entries);
    // The bound is the size of the list, not i, because one pass adds up to five entries. For
    // 10000 entries the loop makes 2000 passes, one for each object.
    for (size_t i = 0; list.size() < entries; ++i) {
        const auto handle = static_cast<uint32_t>(i + 1);
        const datasets::PropListEntry per_object[] = {
            {handle, 0xDC01, Value::U32{0x00010001}},
            {handle, 0xDC02, Value::U16{0x3801}},
            {handle, 0xDC04, Value::U64{3'000'000 + i}},
            {handle, 0xDC07, Value::Str{"IMG_2024010" + std::to_string(i) + ".jpg"}},
            {handle, 0xDC09, Value::Str{"20240102T030405"}},
        };
        // The size is checked again for each property, so the list ends at exactly the number
        // asked for even inside an object: 7 entries give the first object whole and two
        // properties of the second.
        for (const auto& e : per_object)
            if (list.size() < entries) list.push_back(e);
    }
    return datasets::encode_prop_list(list);
}

static void BM_PropListParse(benchmark::State& state) {
    const auto entries = static_cast<size_t>(state.range(0));
    const auto bytes = folder_prop_list(entries);
    for (auto _ : state) {
        auto parsed = datasets::parse_prop_list(bytes);
        // A parser that stopped early would look fast, so the number of parsed entries is checked
        // as well as success.
        if (!parsed || parsed->size() != entries) state.SkipWithError("property list did not parse");
        benchmark::DoNotOptimize(parsed);
    }
    // An item is one property entry, not one list or one object: each iteration counts 10000.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PropListParse)->Arg(10000);
