/*
 * Pins the binary shape of tFpgaSession: the operation list must follow the fixed slot order, and
 * the vtable must place each listed operation at its slot. The remaining tests cover releasing a
 * null session, a failed allocation and the FIFO element types. An operation added, removed or
 * moved in the interface shows up here first as a wrong slot.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tRecordingSession.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tFifoElementType.h"

namespace {

using namespace sessiontest;

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of
// its vtable entry.
template <class F>
u64 vtableIndex(F tFpgaSession::*member) {
  // Mirrors the two words of a member function pointer. It is filled by memcpy because the
  // language has no cast from such a pointer to an integer.
  struct {
    u64 pointer;
    i64 adjustment;
  } raw;
  static_assert(sizeof member == sizeof raw, "Itanium member pointer");
  std::memcpy(&raw, &member, sizeof raw);
  EXPECT_EQ(1u, raw.pointer & 1) << "not virtual";
  // With 8-byte pointers get32 is held as 9, and (9 - 1) / 8 gives index 1.
  return (raw.pointer - 1) / sizeof(void*);
}

// The interface in the order the device library was built against.
const char* const kSlotOrder[] = {"getString",
                                  "get32",
                                  "setString",
                                  "set32",
                                  "download",
                                  "reset",
                                  "configAddFifoInputEx",
                                  "configAddFifoOutputEx",
                                  "configSet",
                                  "eventEnable",
                                  "eventDisable",
                                  "eventWait",
                                  "fifoConfig",
                                  "fifoStart",
                                  "fifoStop",
                                  "fifoRead",
                                  "fifoWrite",
                                  "fifoAcquireElements",
                                  "fifoReleaseElements",
                                  "fifoStopAll",
                                  "reserved20",
                                  "readBlock",
                                  "writeBlock",
                                  "peek64",
                                  "peek32",
                                  "peek16",
                                  "peek8",
                                  "poke64",
                                  "poke32",
                                  "poke16",
                                  "poke8",
                                  "getRegisterWindowSize",
                                  "mapRegisterWindow",
                                  "irqReserve",
                                  "irqUnreserve",
                                  "irqWait",
                                  "release",
                                  "invoke0",
                                  "invoke1"};

TEST(SessionInterface, OperationListFollowsTheSlotOrder) {
  const auto& operations = allOperations();
  // One less than the 39 names above, because release, slot 37, is not in the operation list and
  // is checked on its own below.
  ASSERT_EQ(38u, operations.size());
  for (const tOperation& op : operations) {
    // Both bounds are asserted before the slot is used as an index; slot 0 would wrap around in
    // the subtraction.
    ASSERT_GE(op.slot, 1u);
    ASSERT_LE(op.slot, 39u);
    EXPECT_STREQ(kSlotOrder[op.slot - 1], op.name);
  }
}

TEST(SessionInterface, VirtualSlotsSitWhereTheListSaysThey) {
// Slots count from 1 and vtable entries from 0. The virtual destructor takes two entries of its
// own in this ABI, so declaring it ahead of the operations would shift all of them by two.
#define TAVEL_CHECK_SLOT(slot, name, result, access, function, subFunction, parameters, arguments) \
  EXPECT_EQ(u64(slot) - 1, vtableIndex(&tFpgaSession::name)) << #name;
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_CHECK_SLOT)
#undef TAVEL_CHECK_SLOT
  EXPECT_EQ(36u, vtableIndex(&tFpgaSession::release));
}

TEST(SessionInterface, ReleaseSessionAcceptsNull) {
  releaseSession(nullptr);

  int destroyed = 0;
  releaseSession(new tRecordingSession(&destroyed));
  EXPECT_EQ(1, destroyed);
}

// Answering true makes the allocation fail.
bool failEverything(u64) { return true; }

TEST(SessionInterface, SessionAllocationFailureAnswersNull) {
  setAllocationFaultHook(failEverything);
  // For new to yield null and skip the constructor, the allocation function of the sessions must
  // be declared non-throwing.
  tFpgaSession* session = new tRecordingSession();
  // Removed right away, before the check, so that no later allocation fails.
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(nullptr, session);
}

TEST(SessionInterface, FifoElementSizesFollowTheTypeCode) {
  // Codes 1 to 4 and again 5 to 8 stand for 1, 2, 4 and 8 bytes; 0 and 9 lie outside and give 0.
  // Code 7 therefore means 4 bytes, which agrees with the 32 bits of kDeviceFamilyFifoElement.
  const u32 expected[] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 0};
  for (u32 code = 0; code < 10; ++code) EXPECT_EQ(expected[code], fifoElementSize(code)) << code;
  EXPECT_EQ(12u, sizeof(tFifoElementType));
  EXPECT_EQ(7u, kDeviceFamilyFifoElement.typeCode);
  EXPECT_EQ(32u, kDeviceFamilyFifoElement.widthBits);
  EXPECT_EQ(32u, kDeviceFamilyFifoElement.third);
}

}  // namespace
