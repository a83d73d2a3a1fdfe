// A session table with a register-file session behind each open.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "support/tTestLibrary.h"
#include "tRecordingSession.h"

namespace tabletest {

// 8192 bytes, so the last offset that a 4-byte access may use is 0x1FFC.
constexpr u32 kRegisterBytes = 0x2000;

// Registers in a byte array; with the window on the same bytes are mapped.
class tRegisterSession : public sessiontest::tRecordingSession {
 public:
  explicit tRegisterSession(bool window, std::atomic<int>* released = nullptr)
      : window_(window), released_(released) {
    memset(registers, 0, sizeof registers);
  }
  ~tRegisterSession() override {
    // Counts destroyed sessions, so a test can tell when the table has let go of one.
    if (released_) ++*released_;
  }

  template <class T>
  T load(u32 offset, tStatus& status) {
    // The sum is taken in 64 bits: offset 0xFFFFFFFC with 8 bytes gives 0x100000004 and is
    // refused, where a 32-bit sum would wrap to 4 and pass.
    if (static_cast<u64>(offset) + sizeof(T) > kRegisterBytes) {
      TAVEL_SET_STATUS(status, -63036);
      return 0;
    }
    T v;
    // Copying bytes permits offsets that are not aligned for T.
    memcpy(&v, registers + offset, sizeof v);
    // Counts only accesses that passed the check. Access through the mapped address bypasses load
    // and store, so these counters tell which path was taken.
    ++peeks;
    return v;
  }
  template <class T>
  void store(u32 offset, T v, tStatus& status) {
    if (static_cast<u64>(offset) + sizeof(T) > kRegisterBytes) {
      TAVEL_SET_STATUS(status, -63036);
      return;
    }
    memcpy(registers + offset, &v, sizeof v);
    ++pokes;
  }

  u64 peek64(u32 o, tStatus& s) override { return load<u64>(o, s); }
  u32 peek32(u32 o, tStatus& s) override { return load<u32>(o, s); }
  u16 peek16(u32 o, tStatus& s) override { return load<u16>(o, s); }
  u8 peek8(u32 o, tStatus& s) override { return load<u8>(o, s); }
  void poke64(u32 o, u64 v, tStatus& s) override { store(o, v, s); }
  void poke32(u32 o, u32 v, tStatus& s) override { store(o, v, s); }
  void poke16(u32 o, u16 v, tStatus& s) override { store(o, v, s); }
  void poke8(u32 o, u8 v, tStatus& s) override { store(o, v, s); }
  u32 getRegisterWindowSize(tStatus&) override { return window_ ? kRegisterBytes : 0; }
  // Gives the address of the array itself, valid only as long as this session lives.
  u64 mapRegisterWindow(u32, tStatus&) override { return reinterpret_cast<u64>(registers); }
  u32 get32(u32 attribute, tStatus&) override { return attribute * 2; }

  // Whether the next selection of the access path finds a window.
  bool& window() { return window_; }

  // Aligned so that a 64-bit access through the mapped address is aligned wherever the offset is a
  // multiple of 8.
  alignas(8) u8 registers[kRegisterBytes];
  std::atomic<int> peeks{0};
  std::atomic<int> pokes{0};

 private:
  bool window_;
  std::atomic<int>* released_;
};

// What the next open builds; the table's opener is a plain function.
struct tOpenPlan {
  bool window = false;
  i32 failWith = 0;
  std::atomic<int> released{0};
  // Borrowed: it dangles once the session that was opened last has been destroyed.
  std::atomic<tRegisterSession*> last{nullptr};
};
inline tOpenPlan* gPlan = nullptr;

// Needs gPlan to be set. The new session belongs to the caller, and the plan keeps only a pointer
// to it.
inline tFpgaSession* openForTest(const tString&, u8, u32, tStatus& status) {
  if (gPlan->failWith) {
    TAVEL_SET_STATUS(status, gPlan->failWith);
    return nullptr;
  }
  tRegisterSession* session = new tRegisterSession(gPlan->window, &gPlan->released);
  gPlan->last.store(session);
  return session;
}

inline u32 gSegmentSize = 0;
inline u32 readSegmentSize(tStatus&) { return gSegmentSize; }

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gPlan = &plan;
    tLibrarySeams seams = openingWith(&opener);
    seams.segmentSize = &segmentSize;
    library.reset(new tTestLibrary(seams));
    ASSERT_EQ(0, library->status().code);
    table = &(*library)->sessionTable();
  }
  void TearDown() override {
    for (u32 handle : opened) {
      tStatus ignored;
      table->close(handle, ignored);
    }
    library.reset();
    gSegmentSize = 0;
    gPlan = nullptr;
  }

  u32 open(tStatus& status) {
    u32 handle = table->open(tString("VEL0"), 1, 0, status);
    if (handle) opened.push_back(handle);
    return handle;
  }
  u32 open() {
    tStatus status;
    u32 handle = open(status);
    EXPECT_GE(status.code, 0);
    return handle;
  }
  i32 close(u32 handle) {
    tStatus status;
    table->close(handle, status);
    for (size_t i = 0; i < opened.size(); ++i) {
      if (opened[i] == handle && status.code >= 0) opened.erase(opened.begin() + i);
    }
    return status.code;
  }
  // get32 of attribute 21 through a read holder: 42 when the session is reached.
  i32 call(u32 handle, u32* value = nullptr) {
    tStatus status;
    tSessionReadAccess access(table, handle, status);
    u32 v = access.session()->get32(21, status);
    if (value) *value = v;
    return status.code;
  }

  tOpenPlan plan;
  tOpenerFunction opener{openForTest};
  tSegmentSizeFunction segmentSize{readSegmentSize};
  std::unique_ptr<tTestLibrary> library;
  tFpgaSessionTable* table = nullptr;
  std::vector<u32> opened;
};

}  // namespace tabletest
