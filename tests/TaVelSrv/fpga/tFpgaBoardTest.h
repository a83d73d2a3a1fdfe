// One simulated board for the fpga tests: its session, its call log as a
// list of calls, and a table entry over the session with either access path.
#pragma once

#include <utility>
#include <vector>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tTableEntry.h"
#include "support/tTableEntryProbe.h"
#include "tests/outside/taveldevenum/tSimTestLibrary.h"

// The code that one call leaves in a status of its own.
template <class tFunction, class... tArguments>
i32 codeOf(tFunction function, tArguments&&... arguments) {
  tStatus status;
  function(std::forward<tArguments>(arguments)..., status);
  return status.code;
}

struct tCall {
  u32 operation;
  u32 argument;
  u64 value;
  bool operator==(const tCall& o) const {
    return operation == o.operation && argument == o.argument && value == o.value;
  }
};

inline std::ostream& operator<<(std::ostream& out, const tCall& c) {
  return out << "{op " << c.operation << ", " << c.argument << ", " << c.value << "}";
}

class tFpgaBoardTest : public tSimTest {
 protected:
  void SetUp() override {
    start(kOneBoard);
    session = openSession(0);
    ASSERT_NE(nullptr, session);
    sim.clearLog(0);
  }
  void TearDown() override {
    releaseSession(session);
    tSimTest::TearDown();
  }
  std::vector<tCall> calls(bool withReads = true) {
    u32 n = sim.readLog(0, nullptr, 0);
    std::vector<taveldevenum_sim_log_record> records(n);
    sim.readLog(0, records.data(), n);
    std::vector<tCall> out;
    for (const auto& r : records)
      if (withReads || (r.operation != TAVELDEVENUM_SIM_OP_GET32 &&
                        r.operation != TAVELDEVENUM_SIM_OP_GET_STRING))
        out.push_back({r.operation, r.argument, r.value});
    return out;
  }
  tFpgaSession* session = nullptr;
};

// A session-table entry over the board's session, mapped or through the session.
struct tBoardEntry {
  tBoardEntry(tFpgaSession* session, bool direct) : entry(numbers, status) {
    tTableEntryProbe::bind(entry, session, 1);
    if (direct)
      tTableEntry::selectAccessPath(session, &entry, status);
    else
      entry.installThroughSession();
  }
  tIndexBroker numbers;
  tStatus status;
  tTableEntry entry;
};
