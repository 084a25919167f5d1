#pragma once
// A console reporter that, after the usual rows, prints each case's 10,000
// and 50,000 figures side by side with their ratio (cost that grows with the
// work stays near 5) and the longest single main-thread step: the case's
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
      for (const auto &[text, count] : {std::pair{"/10000", 10000}, std::pair{"/50000", 50000}}) {
        const std::string::size_type at = name.find(text);
        if (at != std::string::npos && (at + 6 == name.size() || name[at + 6] == '/')) {
          name.replace(at, 6, "/N");
          size = count;
          break;
        }
      }
      if (size == 0)
        continue;
      const double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto longest = run.counters.find("longest_main_step_ms");
      Figures &figures = m_cases[name];
      if (figures.order < 0)
        figures.order = static_cast<int>(m_cases.size());
      (size == 10000 ? figures.small : figures.large) = ms;
      (size == 10000 ? figures.smallStep : figures.largeStep) =
          longest != run.counters.end() ? static_cast<double>(longest->second) : ms;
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
    std::fprintf(out, "\n%-44s %12s %12s %7s %16s %16s\n", "case (N entries)", "10,000 ms", "50,000 ms", "ratio",
                 "longest 10,000", "longest 50,000");
    for (const auto &[rank, name] : order) {
      const Figures &f = m_cases.at(*name);
      std::fprintf(out, "%-44s %12.3f %12.3f %7.2f %13.3f ms %13.3f ms\n", name->c_str(), f.small, f.large,
                   f.small > 0 ? f.large / f.small : 0.0, f.smallStep, f.largeStep);
    }
    std::fflush(out);
  }

private:
  struct Figures {
    int order = -1;
    double small = 0, large = 0, smallStep = 0, largeStep = 0;
  };
  std::map<std::string, Figures> m_cases;
};

} // namespace vantorell::bench
