// A host-style read of one number from the settings file (lock, reread,
// parse, unlock) against the bare floor of the same file: open, flock, read
// it whole, close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "TaVelSrv/settings/tVelIniFile.h"
#include "tavelshared/ini/tIniText.h"

namespace {

constexpr int kAliases = 100;

// A settings file with 100 aliases in a folder of its own.
class SettingsFixture {
 public:
  SettingsFixture() {
    char name[] = "/tmp/tavel-bench-XXXXXX";
    folder_ = mkdtemp(name) ? name : "/tmp";
    path_ = folder_ + "/tavel.ini";
    tStatus status;
    tVelIniFile file(path_.c_str(), status);
    for (int i = 0; i < kAliases; ++i) {
      tDeviceRecord record;
      record.text2 = tString(("persistent-token-" + std::to_string(i)).c_str());
      tString previous;
      file.setAlias(tString(("bench-alias-" + std::to_string(i)).c_str()), record, 0, previous,
                    status);
    }
    file.set32(3, 20, status);
    ok_ = !status.isError();
  }
  ~SettingsFixture() {
    unlink(path_.c_str());
    unlink((folder_ + "/tavel.lck").c_str());
    rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  std::string path_;
  bool ok_ = false;
};

SettingsFixture& fixture() {
  static SettingsFixture instance;
  return instance;
}

void BM_SettingsReadNumber(benchmark::State& state) {
  tStatus status;
  tVelIniFile file(fixture().path().c_str(), status);
  if (!fixture().ok() || status.isError()) state.SkipWithError("fixture");
  for (auto _ : state) {
    tStatus read;
    benchmark::DoNotOptimize(file.get32(3, read));
    if (read.isError()) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_SettingsReadNumber);

void BM_FloorOpenLockRead(benchmark::State& state) {
  const std::string lockPath = fixture().path().substr(0, fixture().path().size() - 3) + "lck";
  char buffer[1 << 16];
  for (auto _ : state) {
    const int lock = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    flock(lock, LOCK_EX);
    const int fd = open(fixture().path().c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, buffer, sizeof buffer) > 0) benchmark::ClobberMemory();
    close(fd);
    flock(lock, LOCK_UN);
    close(lock);
  }
}
BENCHMARK(BM_FloorOpenLockRead);

// The INI text's load alone, to show where the time of a read goes.
void BM_IniTextLoad(benchmark::State& state) {
  for (auto _ : state) {
    tAutoIniText ini;
    if (!ini.get() || ini->load(fixture().path().c_str()) != 0) state.SkipWithError("load");
  }
}
BENCHMARK(BM_IniTextLoad);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double floor = times_["BM_FloorOpenLockRead"];
    if (floor > 0 && times_.count("BM_SettingsReadNumber"))
      std::printf(
          "settings read of one number / open+flock+read floor = %.2f "
          "(goal: 3)\n",
          times_["BM_SettingsReadNumber"] / floor);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
