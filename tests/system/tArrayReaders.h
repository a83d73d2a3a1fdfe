// The exports that read a host array's count, checked with the counts an
// array may claim: a negative one makes the array unusable.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tBoardControl.h"
#include "tHostHandles.h"
#include "tavelsrv/tavelsrv_codes.h"

namespace tavel_system {

// An export on device 0's session, and the board operation it leads to.
struct tArrayReader {
  const char* name;
  std::function<int32_t(void**)> call;
  uint32_t operation;
};

// Each reader handed four-byte words under a negative count reports -52005
// and reaches nothing of the board; under count 0 it reaches it once.
inline void expectNegativeCountsUnusable(const std::vector<tArrayReader>& readers) {
  constexpr int32_t kWordType = 7;
  struct {
    const char* why;
    int32_t count;
    int32_t expected;
  } const counts[] = {
      {"count -1", -1, TAVELSRV_E_INVALID_ARGUMENT},
      {"the most negative count", INT32_MIN, TAVELSRV_E_INVALID_ARGUMENT},
      {"count 0", 0, 0},
  };
  for (const tArrayReader& reader : readers) {
    for (const auto& count : counts) {
      SCOPED_TRACE(std::string(reader.name) + ", " + count.why);
      gSim->clearLog(0);
      tHostArray array(kWordType, 4);
      array.setCount(count.count);
      EXPECT_EQ(count.expected, reader.call(array.get()));
      EXPECT_EQ(count.expected == 0 ? 1u : 0u, boardOperations(0, reader.operation));
    }
  }
}

}  // namespace tavel_system
