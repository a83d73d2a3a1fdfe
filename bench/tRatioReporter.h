// Console output as usual, then our time over the floor's for each named pair
// of benchmarks of the same program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct tRatioRow {
  const char* what;
  const char* ours;
  const char* floor;
  const char* goal;
};

class tRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit tRatioReporter(std::vector<tRatioRow> rows) : rows_(std::move(rows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const tRatioRow& row : rows_) {
      auto a = times_.find(row.ours), b = times_.find(row.floor);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("%s = %.2f (%s)\n", row.what, a->second / b->second, row.goal);
    }
  }

 private:
  std::vector<tRatioRow> rows_;
  std::map<std::string, double> times_;
};
