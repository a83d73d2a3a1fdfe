// A device session that records what reaches it, and a table that calls every
// operation of tFpgaSession with arguments of its own making.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tFpgaSessionOperations.h"

namespace sessiontest {

// One argument as a number: integers as they are, pointers by address, the
// status by the code it held when the call arrived.
template <class T>
u64 toWord(const T& value) {
  if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<u64>(value);
  } else {
    return static_cast<u64>(value);
  }
}
inline u64 toWord(const tStatus& status) { return static_cast<u64>(static_cast<i64>(status.code)); }

template <class... T>
std::vector<u64> wordsOf(const T&... values) {
  return {toWord(values)...};
}

struct tCall {
  u32 slot;
  std::vector<u64> words;
};

// The answer the fake gives from slot, so a forwarded result can be told apart.
inline u64 replyFor(u32 slot) { return 0xA5C3F00D12345600ull + slot; }

class tRecordingSession : public tFpgaSession {
 public:
  explicit tRecordingSession(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~tRecordingSession() override {
    if (destroyed_) ++*destroyed_;
  }

#define TAVEL_RECORDING_BODY(slot, name, result, access, function, subFunction, parameters, \
                             arguments)                                                     \
  result name parameters override {                                                         \
    calls.push_back({slot, wordsOf arguments});                                             \
    TAVEL_SET_STATUS(status, replyCode);                                                    \
    return static_cast<result>(replyFor(slot));                                             \
  }
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_RECORDING_BODY)
#undef TAVEL_RECORDING_BODY

  std::vector<tCall> calls;
  i32 replyCode = 0;

 private:
  int* destroyed_;
};

// Output arguments point into this block; nothing but a session under test may
// write it, so an unchanged block shows that nobody touched the outputs.
struct tScratch {
  u64 words[16];
  tScratch() { std::memset(words, 0x5A, sizeof words); }
  bool untouched() const {
    tScratch fresh;
    return std::memcmp(words, fresh.words, sizeof words) == 0;
  }
};

template <class T>
T sampleArgument(u32 slot, size_t index, tScratch& scratch, tStatus& status) {
  if constexpr (std::is_same<T, tStatus&>::value) {
    return status;
  } else if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<T>(&scratch.words[index]);
  } else if constexpr (std::is_same<T, bool>::value) {
    return true;
  } else {
    // Distinct per slot and position, and wide enough to show a truncation.
    return static_cast<T>(0x1111111111111111ull * (index + 1) + slot);
  }
}

// What one call sent and got back.
struct tOutcome {
  std::vector<u64> sent;  // the arguments, status code last
  u64 result;             // 0 for operations without a result
};

template <class R, class... A, size_t... I>
tOutcome callWithSamples(tFpgaSession& session, R (tFpgaSession::*op)(A...), u32 slot,
                         tScratch& scratch, tStatus& status, std::index_sequence<I...>) {
  std::tuple<A...> args(sampleArgument<A>(slot, I, scratch, status)...);
  tOutcome outcome{wordsOf(std::get<I>(args)...), 0};
  if constexpr (std::is_void<R>::value) {
    (session.*op)(std::get<I>(args)...);
  } else {
    outcome.result = static_cast<u64>((session.*op)(std::get<I>(args)...));
  }
  return outcome;
}

struct tOperation {
  u32 slot;
  const char* name;
  std::function<tOutcome(tFpgaSession&, tScratch&, tStatus&)> call;
};

template <class R, class... A>
std::function<tOutcome(tFpgaSession&, tScratch&, tStatus&)> sampleCaller(
    R (tFpgaSession::*op)(A...), u32 slot) {
  return [op, slot](tFpgaSession& session, tScratch& scratch, tStatus& status) {
    return callWithSamples(session, op, slot, scratch, status, std::index_sequence_for<A...>());
  };
}

// Every call operation, in slot order.
inline const std::vector<tOperation>& allOperations() {
  static const std::vector<tOperation> operations = {
#define TAVEL_OPERATION_ROW(slot, name, result, access, function, subFunction, parameters, \
                            arguments)                                                     \
  {slot, #name, sampleCaller(&tFpgaSession::name, slot)},
      TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_OPERATION_ROW)
#undef TAVEL_OPERATION_ROW
  };
  return operations;
}

inline std::string operationName(const testing::TestParamInfo<tOperation>& info) {
  return info.param.name;
}

}  // namespace sessiontest
