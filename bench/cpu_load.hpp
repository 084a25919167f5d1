// One busy loop per core for as long as it lives: the machine under load, for
// the benchmarks that compare idle and loaded runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class CpuLoad {
  public:
    CpuLoad() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 10'000; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
                    benchmark::DoNotOptimize(x);
                }
            });
        }
    }
    ~CpuLoad() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace bench
