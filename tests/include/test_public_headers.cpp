/*
 * Pins the binary interface of the public C++ classes, so that a changed header cannot silently
 * move a method. At run time vtableIndex turns a pointer to a virtual member into its vtable slot,
 * and the tests compare that slot with numbers written out by hand. Compiled callers reach a
 * virtual method by its slot, so inserting or reordering methods would send them to the wrong one.
 * Parameter and return types do not show in a slot, so a sample of signatures is checked at
 * compile time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/device/iDeviceEnumerator.h"

namespace {

// Gives the slot of a virtual member: a stored value of 17 is byte offset 16, which with 8-byte
// pointers is slot 2.
template <class C, class F>
u64 vtableIndex(F C::*member) {
  // Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of
  // its vtable entry.
  struct {
    u64 pointer;
    // The adjustment of the object pointer plays no part in the slot; it is here to give the
    // struct the full size of a member pointer.
    i64 adjustment;
  } raw;
  static_assert(sizeof member == sizeof raw, "Itanium member pointer");
  std::memcpy(&raw, &member, sizeof raw);
  // For a non-virtual member the first word is the function's address, normally even. The check
  // does not stop the function, so the index it then returns means nothing.
  EXPECT_EQ(1u, raw.pointer & 1) << "not virtual";
  return (raw.pointer - 1) / sizeof(void*);
}

TEST(PublicHeaders, FpgaSessionSlotsFollowTheContract) {
  typedef IFpgaSession S;
  EXPECT_EQ(0u, vtableIndex(&S::reserved));
  EXPECT_EQ(1u, vtableIndex(&S::getDeviceSession));
  EXPECT_EQ(2u, vtableIndex(&S::openSharedSession));
  EXPECT_EQ(3u, vtableIndex(&S::open));
  EXPECT_EQ(4u, vtableIndex(&S::close));
  EXPECT_EQ(5u, vtableIndex(&S::release));
  // The jump from 5 to 50 leaves room for four typed groups of 11 methods, slots 6 to 49. Four
  // more groups fill 61 to 104, which is why releaseFifoElements sits at 105.
  EXPECT_EQ(50u, vtableIndex(&S::download));
  EXPECT_EQ(51u, vtableIndex(&S::reset));
  EXPECT_EQ(52u, vtableIndex(&S::abort));
  EXPECT_EQ(53u, vtableIndex(&S::run));
  EXPECT_EQ(54u, vtableIndex(&S::reserveIrqContext));
  EXPECT_EQ(55u, vtableIndex(&S::unreserveIrqContext));
  EXPECT_EQ(56u, vtableIndex(&S::waitOnIrqs));
  EXPECT_EQ(57u, vtableIndex(&S::acknowledgeIrqs));
  EXPECT_EQ(58u, vtableIndex(&S::configureFifo));
  EXPECT_EQ(59u, vtableIndex(&S::startFifo));
  EXPECT_EQ(60u, vtableIndex(&S::stopFifo));
  EXPECT_EQ(105u, vtableIndex(&S::releaseFifoElements));
  EXPECT_EQ(106u, vtableIndex(&S::getBitfileContents));
  EXPECT_EQ(107u, vtableIndex(&S::getBitfileXml));
  EXPECT_EQ(108u, vtableIndex(&S::getSignature));
  EXPECT_EQ(109u, vtableIndex(&S::findRegister));
  EXPECT_EQ(110u, vtableIndex(&S::findFifo));
  EXPECT_EQ(111u, vtableIndex(&S::getP2PEndpoint));
  EXPECT_EQ(112u, vtableIndex(&S::invoke));
}

// The typed groups, each in the type order Bool, U8 .. I64, Sgl, Dbl.
TEST(PublicHeaders, FpgaSessionTypedGroupsKeepTheTypeOrder) {
  typedef IFpgaSession S;
  // Counts the value types passed so far and serves as the offset within each group. For U32 it is
  // 3, so readU32 must be at 9 and writeU32 at 20. The final check for 11 catches a type left out
  // of the list.
  u64 type = 0;
#define TAVEL_CHECK_GROUPS(Name, T)                                               \
  EXPECT_EQ(6 + type, vtableIndex(&S::read##Name)) << #Name;                      \
  EXPECT_EQ(17 + type, vtableIndex(&S::write##Name)) << #Name;                    \
  EXPECT_EQ(28 + type, vtableIndex(&S::readArray##Name)) << #Name;                \
  EXPECT_EQ(39 + type, vtableIndex(&S::writeArray##Name)) << #Name;               \
  EXPECT_EQ(61 + type, vtableIndex(&S::readFifo##Name)) << #Name;                 \
  EXPECT_EQ(72 + type, vtableIndex(&S::writeFifo##Name)) << #Name;                \
  EXPECT_EQ(83 + type, vtableIndex(&S::acquireFifoReadElements##Name)) << #Name;  \
  EXPECT_EQ(94 + type, vtableIndex(&S::acquireFifoWriteElements##Name)) << #Name; \
  ++type;
  // The order written out here, not taken from the header's own list.
  TAVEL_CHECK_GROUPS(Bool, u8)
  TAVEL_CHECK_GROUPS(U8, u8)
  TAVEL_CHECK_GROUPS(U16, u16)
  TAVEL_CHECK_GROUPS(U32, u32)
  TAVEL_CHECK_GROUPS(U64, u64)
  TAVEL_CHECK_GROUPS(I8, i8)
  TAVEL_CHECK_GROUPS(I16, i16)
  TAVEL_CHECK_GROUPS(I32, i32)
  TAVEL_CHECK_GROUPS(I64, i64)
  TAVEL_CHECK_GROUPS(Sgl, float)
  TAVEL_CHECK_GROUPS(Dbl, double)
#undef TAVEL_CHECK_GROUPS
  EXPECT_EQ(11u, type);
}

TEST(PublicHeaders, FpgaSessionValueTypes) {
  // Booleans travel as u8 and not as bool.
  static_assert(std::is_same<decltype(&IFpgaSession::readBool),
                             u8 (IFpgaSession::*)(u32, u8, tStatus&)>::value);
  static_assert(std::is_same<decltype(&IFpgaSession::readSgl),
                             float (IFpgaSession::*)(u32, u8, tStatus&)>::value);
  static_assert(std::is_same<decltype(&IFpgaSession::writeFifoDbl),
                             void (IFpgaSession::*)(u32, const double*, u64, u32, u8*, u64*,
                                                    tStatus&)>::value);
  // The acquire methods hand back a pointer into a buffer, hence i16** where writeFifo takes a
  // const array.
  static_assert(
      std::is_same<decltype(&IFpgaSession::acquireFifoWriteElementsI16),
                   void (IFpgaSession::*)(u32, i16**, u64, u32, u8*, u64*, u64*, tStatus&)>::value);
}

TEST(PublicHeaders, ReleaseSessionOfNullIsSafe) {
  // The cast gives the null pointer the interface type, and the test passes by returning.
  releaseSession(static_cast<IFpgaSession*>(nullptr));
}

TEST(PublicHeaders, DeviceEnumeratorSlots) {
  // Only the listed slots are pinned: 0 and 5 of the enumerator, and 0, 2 and 3 of iDevice, are
  // not checked here.
  EXPECT_EQ(1u, vtableIndex(&iDeviceEnumerator::hasChanged));
  EXPECT_EQ(2u, vtableIndex(&iDeviceEnumerator::refresh));
  EXPECT_EQ(3u, vtableIndex(&iDeviceEnumerator::count));
  EXPECT_EQ(4u, vtableIndex(&iDeviceEnumerator::device));
  EXPECT_EQ(6u, vtableIndex(&iDeviceEnumerator::addChangeListener));
  EXPECT_EQ(7u, vtableIndex(&iDeviceEnumerator::removeChangeListener));

  EXPECT_EQ(1u, vtableIndex(&iDevice::getString));
  EXPECT_EQ(4u, vtableIndex(&iDevice::number));
  EXPECT_EQ(5u, vtableIndex(&iDevice::isPresent));
  EXPECT_EQ(6u, vtableIndex(&iDevice::secondaryName));
  EXPECT_EQ(7u, vtableIndex(&iDevice::alias));
  EXPECT_EQ(8u, vtableIndex(&iDevice::setAlias));
  EXPECT_EQ(9u, vtableIndex(&iDevice::openFpgaSession));

  EXPECT_EQ(0u, vtableIndex(&iChangeListener::onChange));
}

}  // namespace
