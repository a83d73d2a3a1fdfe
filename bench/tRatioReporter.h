// Console output as usual, then our time over the floor's for each named pair
// of benchmarks of the same program, and the cost per thread of benchmarks
// run on several threads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// A benchmark is named by its function, or by its function and
// "/threads:N" for its run on N threads, compared by the time one call
// costs each thread (CPU time per iteration, which a loaded machine's
// descheduling does not inflate).
struct tRatioRow {
  const char* what;
  const char* ours;
  const char* floor;
  const char* goal;
};

// One line of the per-thread table: the cost of one call at each thread count.
struct tThreadRow {
  const char* what;
  const char* function;
};

class tRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit tRatioReporter(std::vector<tRatioRow> rows, std::vector<tThreadRow> threadRows = {})
      : rows_(std::move(rows)), threadRows_(std::move(threadRows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& function = run.run_name.function_name;
      if (run.run_name.threads.empty()) times_[function] = run.GetAdjustedRealTime();
      perThread_[function][static_cast<int>(run.threads)] = run.GetAdjustedCPUTime();
      times_[function + "/threads:" + std::to_string(run.threads)] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const tThreadRow& row : threadRows_) {
      auto found = perThread_.find(row.function);
      if (found == perThread_.end()) continue;
      std::printf("%s, ns per call per thread:", row.what);
      for (const auto& cost : found->second) std::printf(" %d: %.1f", cost.first, cost.second);
      std::printf("\n");
    }
    for (const tRatioRow& row : rows_) {
      auto a = times_.find(row.ours), b = times_.find(row.floor);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("%s = %.2f (%s)\n", row.what, a->second / b->second, row.goal);
    }
  }

 private:
  std::vector<tRatioRow> rows_;
  std::vector<tThreadRow> threadRows_;
  std::map<std::string, double> times_;
  std::map<std::string, std::map<int, double>> perThread_;
};
