// The floor under bench_usb_vusb's downloads: the same file read from the same
// virtual phone by the plainest possible client, one synchronous 1 MiB bulk
// read at a time written to a file before the next is asked for, with no
// queue, no threads and no checks. What it loses under load is what the
// machine loses (the responder and the bus share the cores with the busy
// threads), not what a client's design loses. Run by e2e/bench-usb-vusb.
#include <benchmark/benchmark.h>

#include "cpu_load.hpp"
#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kTimeout = 30'000;
constexpr uint16_t kVendor = 0x18d1;
constexpr uint16_t kProduct = 0x4ee1;

using bench::CpuLoad;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct Phone {
    libusb_context* ctx = nullptr;
    libusb_device_handle* handle = nullptr;
    uint8_t in = 0x81, out = 0x02;
    uint32_t tid = 0;
    uint32_t object = 0;
    uint64_t size = 0;
    std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 20);
    std::string problem; // set last, by open()

    bool command(uint16_t code, std::vector<uint32_t> params) {
        std::vector<uint8_t> b(12 + 4 * params.size());
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, static_cast<uint32_t>(b.size()));
        b[4] = 1;
        b[6] = static_cast<uint8_t>(code);
        b[7] = static_cast<uint8_t>(code >> 8);
        put(8, tid++);
        for (size_t i = 0; i < params.size(); ++i) put(12 + 4 * i, params[i]);
        int done = 0;
        return libusb_bulk_transfer(handle, out, b.data(), static_cast<int>(b.size()), &done, kTimeout) == 0;
    }

    // Reads containers up to the response; each chunk of a data phase goes to
    // `chunk` (the first one without its container header).
    template <typename Chunk> bool answer(Chunk&& chunk) {
        for (;;) {
            int got = 0;
            if (libusb_bulk_transfer(handle, in, buf.data(), static_cast<int>(buf.size()), &got, kTimeout) != 0)
                return false;
            if (got < 12) continue;
            if (buf[4] == 3) return (buf[6] | buf[7] << 8) == 0x2001;
            if (buf[4] != 2) continue;
            const uint64_t length = get32(buf.data());
            uint64_t have = static_cast<uint64_t>(got) - 12;
            chunk(buf.data() + 12, static_cast<size_t>(have));
            while (have + 12 < length) {
                if (libusb_bulk_transfer(handle, in, buf.data(), static_cast<int>(buf.size()), &got, kTimeout) != 0)
                    return false;
                chunk(buf.data(), static_cast<size_t>(got));
                have += static_cast<uint64_t>(got);
            }
        }
    }

    Phone() : problem(open()) {}

    // Opens the session and finds the largest file of the first storage's
    // root; what went wrong, or nothing.
    std::string open() {
        if (std::getenv("VUSB_HOST_SOCK") == nullptr) return "not on the virtual USB bus: run e2e/bench-usb-vusb";
        if (libusb_init(&ctx) != 0 || (handle = libusb_open_device_with_vid_pid(ctx, kVendor, kProduct)) == nullptr ||
            libusb_claim_interface(handle, 0) != 0)
            return "cannot open the phone";
        std::vector<uint8_t> data;
        auto keep = [&](const uint8_t* p, size_t n) { data.insert(data.end(), p, p + n); };
        if (!command(0x1002, {1}) || !answer(keep)) return "OpenSession failed";
        data.clear();
        if (!command(0x1004, {}) || !answer(keep) || data.size() < 8) return "GetStorageIDs failed";
        const uint32_t storage = get32(&data[4]);
        data.clear();
        if (!command(0x1007, {storage, 0, 0xFFFFFFFF}) || !answer(keep)) return "GetObjectHandles failed";
        std::vector<uint32_t> handles;
        for (size_t i = 4; i + 4 <= data.size(); i += 4) handles.push_back(get32(&data[i]));
        for (uint32_t h : handles) {
            data.clear();
            if (!command(0x1008, {h}) || !answer(keep) || data.size() < 12) return "GetObjectInfo failed";
            const uint32_t s = get32(&data[8]);
            if (s > size) object = h, size = s;
        }
        return object == 0 ? "no file on the phone" : "";
    }
    ~Phone() {
        if (handle != nullptr) {
            libusb_release_interface(handle, 0);
            libusb_close(handle);
        }
        if (ctx != nullptr) libusb_exit(ctx);
    }
};

Phone& phone() {
    static Phone p;
    return p;
}

// Argument: 0 on an idle machine, 1 with a busy loop on every core.
void BM_PlainDownload(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    const fs::path target = fs::temp_directory_path() / "vantorell-bench-plain.bin";
    std::optional<CpuLoad> load;
    if (state.range(0) != 0) load.emplace();
    for (auto _ : state) {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        if (f == nullptr) return state.SkipWithError("cannot write the local file");
        bool written = true;
        const bool ok = p.command(0x1009, {p.object}) && p.answer([&](const uint8_t* b, size_t n) {
            written = written && std::fwrite(b, 1, n, f) == n;
        });
        std::fclose(f);
        if (!ok || !written) return state.SkipWithError("GetObject failed");
    }
    fs::remove(target);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size));
}

BENCHMARK(BM_PlainDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
