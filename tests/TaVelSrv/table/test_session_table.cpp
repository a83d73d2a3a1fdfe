#include "tTableFixture.h"

#include "support/tTableEntryProbe.h"
#include "tavelsrv/tavelsession.h"

#include <random>
#include <set>

namespace tabletest {
namespace {

// A handle holds the slot index in bits 31-16 and the tag in bits 11-0. 0x00034005 means index 3,
// tag 5; bits 15-12 belong to neither.
u32 tagOf(u32 handle) { return handle & 0xFFF; }
u32 indexOf(u32 handle) { return handle >> 16; }

TEST_F(TableTest, CreatedOnlyOnce) {
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  EXPECT_EQ(-63151, status.code);
  EXPECT_EQ(table, &(*library)->sessionTable());
}

TEST_F(TableTest, OpenHandleReachesItsSessionUntilClosed) {
  u32 handle = open();
  ASSERT_NE(0u, handle);
  u32 value = 0;
  EXPECT_EQ(0, call(handle, &value));
  EXPECT_EQ(42u, value);
  EXPECT_EQ(0, close(handle));
  EXPECT_EQ(1, plan.released.load());
  EXPECT_EQ(-63195, call(handle, &value));
  // The refused call must not leave the 42 of the first call behind.
  EXPECT_EQ(0u, value);
  EXPECT_EQ(-63195, close(handle));
}

TEST_F(TableTest, ReusedSlotGetsANewTagAndTheOldHandleStaysDead) {
  u32 first = open();
  ASSERT_EQ(0, close(first));
  u32 second = open();
  // The same index proves that the slot was reused, so the tag alone has to tell the two handles
  // apart in the checks below.
  EXPECT_EQ(indexOf(first), indexOf(second));
  EXPECT_NE(tagOf(first), tagOf(second));
  EXPECT_EQ(-63195, call(first));
  EXPECT_EQ(-63195, close(first));  // a stale close leaves the newer session open
  EXPECT_EQ(0, call(second));
}

TEST_F(TableTest, EveryHandleValueIsSafe) {
  u32 live = open();
  // Zero, all ones, the live handle with its lowest and then its highest tag bit flipped, the next
  // slot with tag 0, the highest index with the live tag, and the live slot with tag 0.
  std::vector<u32> values = {0u,
                             0xFFFFFFFFu,
                             live ^ 1u,
                             live ^ 0x800u,
                             (indexOf(live) + 1) << 16,
                             0xFFFF0000u | tagOf(live),
                             live & 0xFFFF0000u};
  // The fixed seed yields the same 2000 values in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) values.push_back(random());
  for (u32 value : values) {
    // A value that differs from the live handle just in bits 15-12 still reaches the session, so
    // it has to be left out of the refused ones.
    if (value == live || (value & ~0xF000u) == live) continue;
    EXPECT_EQ(-63195, call(value)) << std::hex << value;
  }
  EXPECT_EQ(0, call(live | 0x4000u));  // bits 15-12 are not part of index or tag
}

TEST_F(TableTest, HolderBeyondTheSegmentsReportsInvalidSession) {
  open();
  tStatus status;
  tSessionReadAccess access(table, 200u << 16 | 1u, status);
  EXPECT_EQ(-63195, status.code);
  EXPECT_EQ(nullptr, access.entry());
  tStatus inner;
  access.session()->reset(inner);
  EXPECT_EQ(-63195, inner.code);
}

class SegmentSizeTest : public TableTest, public ::testing::WithParamInterface<u32> {};

// Sizes that are and are not powers of two, and the largest, where the last
// index lies just inside a second segment.
INSTANTIATE_TEST_SUITE_P(Sizes, SegmentSizeTest, ::testing::Values(1u, 2u, 3u, 100u, 65535u));

TEST_P(SegmentSizeTest, OpeningPastTheFirstSegmentGrowsWarnsAndFindsEachSession) {
  const u32 size = GetParam();
  gSegmentSize = size;
  const u32 opens = size <= 100 ? 2 * size + 1 : 3;
  std::vector<i32> codes, expected;
  std::vector<tFpgaSession*> sessions;
  for (u32 i = 0; i < opens; ++i) {
    tStatus status;
    ASSERT_NE(0u, open(status));
    codes.push_back(status.code);
    expected.push_back(i < size ? 0 : 63186);
    sessions.push_back(plan.last.load());
  }
  EXPECT_EQ(expected, codes);
  EXPECT_EQ(size, table->segmentSize());
  std::set<tTableEntry*> entries;
  for (u32 i = 0; i < opens; ++i) {
    tStatus status;
    tTableEntry* entry = table->lookup(opened[i], status);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(sessions[i], entry->session()) << i;
    entries.insert(entry);
    EXPECT_EQ(0, call(opened[i]));
  }
  EXPECT_EQ(opens, entries.size());
  // The first index of the segment after the last one built, and the last index.
  const u32 lastBuilt = indexOf(opened.back()) / size;
  for (u32 index : {(lastBuilt + 1) * size, 0xFFFFu}) {
    if (index > 0xFFFFu || index / size <= lastBuilt) continue;
    tStatus status;
    EXPECT_EQ(nullptr, table->lookup(index << 16 | 1u, status)) << index;
    EXPECT_EQ(-63195, status.code);
  }
}

// Every size the table allows, every index a handle can carry. The quotient
// by the reciprocal never falls as the index grows, so it equals index / size
// everywhere once it does at both sides of every multiple of size.
TEST(SegmentDivision, ExactForEveryIndexAndSize) {
  constexpr u32 kLastIndex = 0xFFFFu;
  for (u32 size = 1; size <= kMaxTableSegmentSize; ++size) {
    const u64 reciprocal = segmentReciprocal(size);
    ASSERT_EQ(0u, divideByReciprocal(0, reciprocal)) << size;
    ASSERT_EQ(kLastIndex / size, divideByReciprocal(kLastIndex, reciprocal)) << size;
    for (u32 quotient = 1; quotient * size <= kLastIndex; ++quotient) {
      const u32 multiple = quotient * size;
      ASSERT_EQ(quotient - 1, divideByReciprocal(multiple - 1, reciprocal)) << size;
      ASSERT_EQ(quotient, divideByReciprocal(multiple, reciprocal)) << size;
    }
  }
}

TEST_F(TableTest, SegmentSizeZeroFallsBackToTheDefault) {
  gSegmentSize = 0;
  open();
  EXPECT_EQ(128u, table->segmentSize());
}

TEST_F(TableTest, FailedOpenLeavesNoTrace) {
  plan.failWith = -63192;
  tStatus status;
  EXPECT_EQ(0u, open(status));
  EXPECT_EQ(-63192, status.code);
  plan.failWith = 0;
  u32 handle = open();
  // Index 0 is the evidence: had the failed open kept its slot, this open would have received
  // another one.
  EXPECT_EQ(0u, indexOf(handle));  // the handle of the failed open went back
}

TEST_F(TableTest, PopulateBindsWithoutOwningAndUnpopulateKeepsTheSession) {
  tRegisterSession* outside = new tRegisterSession(false);
  const u32 handle = (9u << 16) | 0x123u;
  tStatus status;
  table->populateTraditionalSession(handle, outside, status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(0, call(handle));
  {
    tStatus s;
    tSessionReadAccess access(table, handle, s);
    EXPECT_EQ(2u, access.mode());
  }
  tStatus again;
  table->populateTraditionalSession(handle, outside, again);
  EXPECT_EQ(-52003, again.code);
  tStatus stale;
  table->unpopulateTraditionalSession(handle + 1, stale);
  EXPECT_EQ(-63195, stale.code);
  tStatus unbind;
  table->unpopulateTraditionalSession(handle, unbind);
  EXPECT_EQ(0, unbind.code);
  EXPECT_EQ(-63195, call(handle));
  tStatus twice;
  table->unpopulateTraditionalSession(handle, twice);
  EXPECT_EQ(-52003, twice.code);
  releaseSession(outside);  // still alive: the table never owned it
}

// An entry bound with an owner lends its session: closing or unbinding the
// handle detaches the owner and leaves the session to it.
TEST_F(TableTest, OwnedSessionIsDetachedNotReleased) {
  ASSERT_EQ(0, tavelsession_initialize());
  int token = 0;
  FpgaSession* owner = reinterpret_cast<FpgaSession*>(&token);
  struct tRow {
    const char* name;
    void (*unbind)(tFpgaSessionTable* table, u32 handle, tStatus& status);
  };
  const tRow rows[] = {
      {"close", [](tFpgaSessionTable* t, u32 h, tStatus& s) { t->close(h, s); }},
      {"unpopulate",
       [](tFpgaSessionTable* t, u32 h, tStatus& s) { t->unpopulateTraditionalSession(h, s); }},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.name);
    u32 handle = 0;
    ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
    tRegisterSession* session = new tRegisterSession(true, &plan.released);
    tStatus status;
    table->bindOwned(handle, session, owner, 2, status);
    ASSERT_EQ(0, status.code);
    EXPECT_EQ(0, call(handle));
    tStatus taken;
    table->bindOwned(handle, session, owner, 2, taken);
    EXPECT_EQ(-52003, taken.code);
    tTableEntry* entry = table->lookup(handle, status);
    ASSERT_NE(nullptr, entry);
    EXPECT_TRUE(entry->isOwnedBy(owner, handle & 0xFFF, session));
    row.unbind(table, handle, status);
    EXPECT_EQ(0, status.code);
    EXPECT_EQ(nullptr, tTableEntryProbe::owner(*entry));
    EXPECT_EQ(0, plan.released.load()) << "the owner releases the session";
    EXPECT_FALSE(entry->detachOwner(owner, handle & 0xFFF, session));
    releaseSession(session);
    plan.released = 0;
    tStatus ignored;
    table->close(handle, ignored);
  }
}

TEST_F(TableTest, OwnerDetachesItselfOnlyFromItsOwnBinding) {
  ASSERT_EQ(0, tavelsession_initialize());
  int token = 0, other = 0;
  FpgaSession* owner = reinterpret_cast<FpgaSession*>(&token);
  u32 handle = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
  tRegisterSession* session = new tRegisterSession(true, &plan.released);
  tStatus status;
  table->bindOwned(handle, session, owner, 2, status);
  tTableEntry* entry = table->lookup(handle, status);
  ASSERT_NE(nullptr, entry);
  EXPECT_FALSE(entry->detachOwner(reinterpret_cast<FpgaSession*>(&other), handle & 0xFFF, session));
  EXPECT_FALSE(entry->detachOwner(owner, (handle + 1) & 0xFFF, session)) << "another tag";
  EXPECT_TRUE(entry->detachOwner(owner, handle & 0xFFF, session));
  EXPECT_EQ(-63195, call(handle));
  EXPECT_EQ(&kThroughSessionAccess, &entry->registers());
  releaseSession(session);
  tStatus ignored;
  table->close(handle, ignored);
}

class RegisterAccessTest : public TableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RegisterAccessTest, SameResultsThroughTheSessionAndTheWindow) {
  plan.window = GetParam();
  u32 handle = open();
  tStatus status;
  tTableEntry* entry = table->lookup(handle, status);
  ASSERT_NE(nullptr, entry);
  const tRegisterAccessTable* access = &entry->registers();
  EXPECT_EQ(GetParam() ? &kDirectAccess : &kThroughSessionAccess, access);

  EXPECT_EQ(0, access->write64(entry, handle, 0x100, 0x1122334455667788ull));
  EXPECT_EQ(0, access->write32(entry, handle, 0x1006, 0xCAFEF00Du));  // lands at 0x1004
  EXPECT_EQ(0, access->write16(entry, handle, 0x20A, 0xBEEF));
  EXPECT_EQ(0, access->write8(entry, handle, 0x30F, 0x5A));
  u64 v64 = 0;
  u32 v32 = 0;
  u16 v16 = 0;
  u8 v8 = 0;
  EXPECT_EQ(0, access->read64(entry, handle, 0x100, &v64));
  EXPECT_EQ(0x1122334455667788ull, v64);
  EXPECT_EQ(0, access->read32(entry, handle, 0x1007, &v32));
  EXPECT_EQ(0xCAFEF00Du, v32);
  EXPECT_EQ(0, access->read16(entry, handle, 0x1006, &v16));
  EXPECT_EQ(0xCAFEu, v16);  // 16-bit accesses are not aligned down
  EXPECT_EQ(0, access->read16(entry, handle, 0x20A, &v16));
  EXPECT_EQ(0xBEEFu, v16);
  EXPECT_EQ(0, access->read8(entry, handle, 0x30F, &v8));
  EXPECT_EQ(0x5Au, v8);
  u32 raw;
  memcpy(&raw, plan.last.load()->registers + 0x1004, 4);
  EXPECT_EQ(0xCAFEF00Du, raw);
  EXPECT_EQ(GetParam() ? 0 : 9, plan.last.load()->peeks.load() + plan.last.load()->pokes.load());

  // Outside the register space: refused, nothing touched.
  EXPECT_EQ(-63036, access->read64(entry, handle, kRegisterBytes - 4, &v64));
  EXPECT_EQ(-63036, access->write32(entry, handle, 0xFFFFFFFCu, 1));

  // A stale tag reaches nothing.
  int before = plan.last.load()->peeks.load();
  EXPECT_EQ(-63195, access->read32(entry, handle ^ 1u, 0x100, &v32));
  EXPECT_EQ(before, plan.last.load()->peeks.load());
}

INSTANTIATE_TEST_SUITE_P(Paths, RegisterAccessTest, ::testing::Bool());

TEST_F(TableTest, WindowWithClearedBaseIsRefused) {
  plan.window = true;
  u32 handle = open();
  tStatus status;
  tTableEntry* entry = table->lookup(handle, status);
  tTableEntryProbe::clearWindowBase(*entry);
  u32 value = 7;
  EXPECT_EQ(-63036, entry->registers().read32(entry, handle, 0, &value));
}

// Host memory functions over malloc, for named items and host arrays.
i32 testResize(i32, i32, tKvHandle* handle, u64 count) {
  // The first use creates the outer cell with a null block, which makes realloc act as malloc. The
  // outer cell stays put when the block moves, so copies of the handle remain valid. The size
  // allows an 8-byte header, 8 bytes per element and 8 to spare: three elements take 40 bytes.
  if (!*handle) {
    *handle = static_cast<void**>(malloc(sizeof(void*)));
    **handle = nullptr;
  }
  **handle = realloc(**handle, 8 + 8 * count + 8);
  return **handle ? 0 : 2;
}
tKvHandle testNewHandle(u64 size) {
  tKvHandle handle = static_cast<void**>(malloc(sizeof(void*)));
  *handle = malloc(size);
  return handle;
}
// The block goes first, because its address is stored in the cell that is freed after it.
void freeHandle(tKvHandle handle) {
  if (!handle) return;
  free(*handle);
  free(handle);
}

// Lays out a string array as the host does: a 32-bit count at offset 0, then 8-byte string handles
// from offset 8. Each string is a 32-bit length followed by its characters at offset 4. The object
// owns the array and its strings and frees both at the end of its life.
struct HostStrings {
  tKvHandle array = nullptr;
  explicit HostStrings(const std::vector<std::string>& names) {
    testResize(8, 1, &array, names.size());
    i32 count = static_cast<i32>(names.size());
    memcpy(*array, &count, 4);
    for (size_t i = 0; i < names.size(); ++i) {
      // Four bytes of length, the text and one byte more: "rio:dev:a" with 9 characters takes 14.
      tKvHandle s = testNewHandle(names[i].size() + 5);
      i32 length = static_cast<i32>(names[i].size());
      memcpy(*s, &length, 4);
      memcpy(static_cast<u8*>(*s) + 4, names[i].data(), names[i].size());
      memcpy(static_cast<u8*>(*array) + 8 + 8 * i, &s, 8);
    }
  }
  ~HostStrings() { release(array); }
  // Static, so that it can also free arrays that namesToHostArray filled. It frees the strings
  // before the array that holds their handles.
  static void release(tKvHandle a) {
    if (!a) return;
    i32 count;
    memcpy(&count, *a, 4);
    for (i32 i = 0; i < count; ++i) {
      tKvHandle s;
      memcpy(&s, static_cast<u8*>(*a) + 8 + 8 * i, 8);
      freeHandle(s);
    }
    freeHandle(a);
  }
  std::vector<std::string> read() const {
    std::vector<std::string> out;
    i32 count;
    memcpy(&count, *array, 4);
    for (i32 i = 0; i < count; ++i) {
      tKvHandle s;
      memcpy(&s, static_cast<u8*>(*array) + 8 + 8 * i, 8);
      i32 length;
      memcpy(&length, *s, 4);
      out.emplace_back(static_cast<char*>(*s) + 4, length);
      // A zero byte must follow the text, although the length does not count it.
      EXPECT_EQ(0, static_cast<char*>(*s)[4 + length]);
    }
    return out;
  }
};

class NamedItemsTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    plan.window = true;
    handle = open();
    tStatus status;
    entry = table->lookup(handle, status);
    tTableEntryProbe::setArrayResize(*entry, testResize);
    tTableEntryProbe::setNewHandle(*entry, testNewHandle);
  }
  void install(const std::vector<std::string>& names, std::vector<u32> values,
               std::vector<u32> flags, i32 expected = 0) {
    HostStrings host(names);
    tStatus status;
    tSessionWriteAccess access(table, handle, status);
    table->setNamedItems(access, host.array, values.data(), flags.data(), status);
    EXPECT_EQ(expected, status.code);
  }
  u32 brokerFree() {
    u64 n = 0;
    for (const tIndexRange& r : (*library)->broker().freeRanges()) n += r.high - r.low + 1;
    return static_cast<u32>(n);
  }
  u32 handle = 0;
  tTableEntry* entry = nullptr;
};

TEST_F(NamedItemsTest, NamedNumbersTranslateToOffsetsAndFlaggedItemsWarn) {
  install({"rio:dev:a", "rio:dev:b", "rio:dev:c"}, {0x10, 0x20, 0x30}, {0, 1, 0});
  ASSERT_EQ(3u, tTableEntryProbe::namedItems(*entry).size());
  u32 base = tTableEntryProbe::namedBase(*entry);
  const tRegisterAccessTable* access = &entry->registers();
  u32 named = handle | kHandleNamedRegisters;
  EXPECT_EQ(0, access->write32(entry, named, base + 0, 0xAAAA0001u));
  EXPECT_EQ(63185, access->write32(entry, named, base + 1, 0xAAAA0002u));
  u32 v = 0;
  EXPECT_EQ(0, access->read32(entry, handle, 0x10, &v));  // without bit 14: plain offset
  EXPECT_EQ(0xAAAA0001u, v);
  EXPECT_EQ(63185, access->read32(entry, named, base + 1, &v));
  EXPECT_EQ(0xAAAA0002u, v);
  // Numbers of no item of this entry: the broker explains, nothing is touched.
  EXPECT_EQ(-52003, access->read32(entry, named, base + 3, &v));
  {
    tStatus status;
    tSessionReadAccess holder(table, named, status);
    u8 flag = 9;
    EXPECT_EQ(0x20u, holder.translate(named, base + 1, &flag, status));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0x30u, holder.translate(named, base + 2, &flag, status));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(77u, holder.translate(handle, 77, &flag, status));  // bit 14 clear
    EXPECT_EQ(0, status.code);
    EXPECT_EQ(0u, holder.translate(named, base + 50, &flag, status));
    EXPECT_EQ(-52003, status.code);
  }
}

TEST_F(NamedItemsTest, ParentCheckNamesTheReasonForAForeignNumber) {
  install({"rio:dev:a"}, {0x10}, {0});
  // Another entry's item with the same first two parts: -61205.
  u32 other = open();
  tStatus status;
  tTableEntry* otherEntry = table->lookup(other, status);
  tTableEntryProbe::setArrayResize(*otherEntry, testResize);
  {
    HostStrings host({"rio:dev:z"});
    u32 values[] = {0x40}, flags[] = {0};
    tSessionWriteAccess access(table, other, status);
    table->setNamedItems(access, host.array, values, flags, status);
    ASSERT_EQ(0, status.code);
  }
  u32 foreign = tTableEntryProbe::namedBase(*otherEntry);
  u32 v;
  EXPECT_EQ(-61205, entry->registers().read32(entry, handle | kHandleNamedRegisters, foreign, &v));
}

TEST_F(NamedItemsTest, ClosingDropsOneBrokerReferencePerItemEvenForDuplicates) {
  u32 freeBefore = brokerFree();
  install({"rio:dev:a", "rio:dev:a", "rio:dev:b"}, {1, 2, 3}, {0, 0, 0});
  EXPECT_EQ(freeBefore - 2, brokerFree());
  EXPECT_EQ(2u, tTableEntryProbe::namedItems(*entry).size());
  EXPECT_EQ(2u, tTableEntryProbe::namedItems(*entry)[0].value);  // the later duplicate wins
  EXPECT_EQ(0, close(handle));
  EXPECT_EQ(freeBefore, brokerFree());
}

TEST_F(NamedItemsTest, NamesToHostArrayListsUsedItems) {
  install({"rio:dev:b", "rio:dev:a"}, {1, 2}, {0, 0});
  tKvHandle out = nullptr;
  {
    tStatus status;
    tSessionReadAccess holder(table, handle, status);
    holder.namesToHostArray(&out, status);
    EXPECT_EQ(0, status.code);
  }
  HostStrings view({});
  HostStrings::release(view.array);
  view.array = out;
  EXPECT_EQ((std::vector<std::string>{"rio:dev:b", "rio:dev:a"}), view.read());
}

TEST_F(NamedItemsTest, NamesToHostArrayWithoutItemsIsEmpty) {
  tKvHandle out = nullptr;
  tStatus status;
  {
    tSessionReadAccess holder(table, handle, status);
    holder.namesToHostArray(&out, status);
  }
  EXPECT_EQ(0, status.code);
  i32 count = -1;
  memcpy(&count, *out, 4);
  EXPECT_EQ(0, count);
  HostStrings::release(out);
}

TEST_F(NamedItemsTest, HolderMemoryFunctionsNeedAnEntryAndAFunction) {
  tStatus status;
  tSessionReadAccess holder(table, handle, status);
  EXPECT_EQ(42, holder.registerCleanup(nullptr, 0, 2));
  tTableEntryProbe::setArrayResize(*entry, nullptr);
  tKvHandle array = nullptr;
  EXPECT_EQ(-52003, holder.resizeArray(8, 1, &array, 1));
  tStatus bad;
  tSessionReadAccess stale(table, handle ^ 1u, bad);
  EXPECT_EQ(nullptr, stale.newHandle(8));
}

}  // namespace
}  // namespace tabletest
