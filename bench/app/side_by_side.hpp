#pragma once
// A console reporter that, after the usual rows, prints each case's 10,000,
// 50,000 and 100,000 figures side by side with the ratio of 100,000 to 10,000
// (cost that grows with the work stays near 10) and the longest single
// main-thread step of each: the case's
// `longest_main_step_ms` counter where it measures one, else the time of one
// iteration, since those cases run in one step of the main thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantorell::bench {

class SideBySideReporter final : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred)
        continue;
      std::string name = run.benchmark_name();
      int size = 0;
      int slot = 0;
      for (const auto &[text, count] :
           {std::pair{"/10000", 10000}, std::pair{"/50000", 50000}, std::pair{"/100000", 100000}}) {
        const std::string::size_type at = name.find(text);
        const std::string::size_type length = std::char_traits<char>::length(text);
        if (at != std::string::npos && (at + length == name.size() || name[at + length] == '/')) {
          name.replace(at, length, "/N");
          size = count;
          break;
        }
        ++slot;
      }
      if (size == 0)
        continue;
      const double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto longest = run.counters.find("longest_main_step_ms");
      Figures &figures = m_cases[name];
      if (figures.order < 0)
        figures.order = static_cast<int>(m_cases.size());
      figures.ms[slot] = ms;
      figures.step[slot] = longest != run.counters.end() ? static_cast<double>(longest->second) : ms;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_cases.empty())
      return;
    std::vector<std::pair<int, const std::string *>> order;
    for (const auto &[name, figures] : m_cases)
      order.emplace_back(figures.order, &name);
    std::sort(order.begin(), order.end());
    std::FILE *out = stdout;
    std::fprintf(out, "\n%-44s %11s %11s %11s %7s %15s %15s %15s\n", "case (N entries)", "10,000 ms", "50,000 ms",
                 "100,000 ms", "ratio", "longest 10,000", "longest 50,000", "longest 100,000");
    for (const auto &[rank, name] : order) {
      const Figures &f = m_cases.at(*name);
      std::fprintf(out, "%-44s %11.3f %11.3f %11.3f %7.2f %12.3f ms %12.3f ms %12.3f ms\n", name->c_str(), f.ms[0],
                   f.ms[1], f.ms[2], f.ms[0] > 0 ? f.ms[2] / f.ms[0] : 0.0, f.step[0], f.step[1], f.step[2]);
    }
    std::fflush(out);
  }

private:
  struct Figures {
    int order = -1;
    double ms[3] = {0, 0, 0};
    double step[3] = {0, 0, 0};
  };
  std::map<std::string, Figures> m_cases;
};

} // namespace vantorell::bench
