/*
 * Checks the conversions between the server's strings and what its callers use: fields of
 * semicolon lists, caller buffers, malloc'ed C strings, texts fetched into a growing buffer, and
 * counted blocks for the host environment. Source plays a call that reports the length it needs,
 * and MallocHost plays the host's memory with plain heap blocks. Several tests pass a status that
 * already holds a failure; the conversion must then deliver no result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/conversions/tTextConversions.h"
#include "taorda/quarks/tMemory.h"

namespace {

struct ListCase {
  const char* list;
  u32 index;
  const char* entry;  // null: -52012
};

class ListFieldTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListFieldTest, EntriesBetweenSeparators) {
  const ListCase& c = GetParam();
  tString out("stale");
  tStatus status;
  bool ok = getListField(tString(c.list), c.index, out, status);
  if (c.entry) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(0, status.code);
    EXPECT_STREQ(c.entry, out.cStr());
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(-52012, status.code);
  }
}

// A separator at the end opens one more, empty entry, so "a;b;" has three and ";" has two. An
// empty list has no entry at all, not one empty entry.
INSTANTIATE_TEST_SUITE_P(Lists, ListFieldTest,
                         ::testing::Values(ListCase{"a;;b", 0, "a"}, ListCase{"a;;b", 1, ""},
                                           ListCase{"a;;b", 2, "b"}, ListCase{"a;;b", 3, nullptr},
                                           ListCase{"a;b;", 2, ""}, ListCase{"a;b;", 3, nullptr},
                                           ListCase{"", 0, nullptr}, ListCase{"one", 0, "one"},
                                           ListCase{"one", 1, nullptr}, ListCase{";", 1, ""}));

TEST(CallerBuffer, CopiesOnlyWhenTheTextAndItsNulFit) {
  tString text("hello");
  char buffer[8];
  u32 required = 0;
  tStatus fits;
  // "hello" needs 6 bytes with its NUL, so 6 is the smallest size that works and 5 gives -63080.
  // The reported length is 5 in both cases, without the NUL.
  EXPECT_TRUE(copyStringToCallerBuffer(text, buffer, 6, &required, fits));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(5u, required);
  tStatus tight;
  EXPECT_FALSE(copyStringToCallerBuffer(text, buffer, 5, &required, tight));
  EXPECT_EQ(-63080, tight.code);
  EXPECT_EQ(5u, required);
  tStatus noBuffer;
  required = 0;
  // A null buffer of size 0 only asks for the length: the result is false, but the status stays 0.
  EXPECT_FALSE(copyStringToCallerBuffer(text, nullptr, 0, &required, noBuffer));
  EXPECT_EQ(0, noBuffer.code);
  EXPECT_EQ(5u, required);
  tStatus failed;
  failed.code = -1;
  required = 0;
  // With a failed status even the length is not written, so required keeps its 0.
  EXPECT_FALSE(copyStringToCallerBuffer(text, buffer, 8, &required, failed));
  EXPECT_EQ(0u, required);
}

TEST(MallocCopy, ConsumesTheString) {
  tString text("abc");
  tStatus status;
  char* copy = toMallocCString(text, status);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("abc", copy);
  EXPECT_FALSE(text.hasBuffer());
  TaVelSrv_freeString(copy);
  tString other("x");
  tStatus failed;
  failed.code = -3;
  EXPECT_EQ(nullptr, toMallocCString(other, failed));
  // The string gives up its buffer on failure too, so a caller must not count on it after the
  // call.
  EXPECT_FALSE(other.hasBuffer());
}

// A text source that answers -63080 until the buffer is big enough.
struct Source {
  std::string text;
  int calls = 0;
  i32 failWith = 0;
  u32 claim = 0;  // when set, the length reported on -63080 whatever the text

  void operator()(char* buffer, u32 size, u32* needed, tStatus& status) {
    ++calls;
    if (failWith) {
      TAVEL_SET_STATUS(status, failWith);
      return;
    }
    // The text must be shorter than size, as the NUL needs a byte: 32 characters do not fit into
    // 32 bytes.
    if (claim || text.size() >= size) {
      *needed = claim ? claim : static_cast<u32>(text.size());
      TAVEL_SET_STATUS(status, -63080);
      return;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
  }
};

TEST(GrowingText, RetriesWithTheReportedLength) {
  Source source{std::string(100, 'q')};
  tStatus status;
  char* text = fetchGrowingText(32, source, status);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(source.text, text);
  // The first call has 32 bytes and reports 100; the second has enough room.
  EXPECT_EQ(2, source.calls);
  EXPECT_EQ(0, status.code);
  TaVelSrv_freeString(text);
}

TEST(GrowingText, BoundedRoundsAndSize) {
  struct Case {
    u32 claim;
    // A source that keeps asking for 5 or 32 is never satisfied, so the number of rounds must be
    // limited. The two huge claims, one of them 16 MiB, must be refused after the first call.
    int maxCalls;
  } cases[] = {{5, 8}, {32, 8}, {0xFFFFFFF0u, 1}, {(16u << 20), 1}};
  for (const Case& c : cases) {
    Source source{"x", 0, 0, c.claim};
    tStatus status;
    EXPECT_EQ(nullptr, fetchGrowingText(32, source, status));
    EXPECT_EQ(-52003, status.code) << c.claim;
    EXPECT_LE(source.calls, c.maxCalls) << c.claim;
  }
}

TEST(GrowingText, OtherCodesEndTheLoop) {
  Source source{"abc", 0, -63195};
  tStatus status;
  EXPECT_EQ(nullptr, fetchGrowingText(32, source, status));
  EXPECT_EQ(-63195, status.code);
  EXPECT_EQ(1, source.calls);
  tStatus failed;
  failed.code = -1;
  EXPECT_EQ(nullptr, fetchGrowingText(32, source, failed));
  // Still 1: with a failed status the source is not called.
  EXPECT_EQ(1, source.calls);
}

TEST(KvString, CountedBlocks) {
  tStatus status;
  tKvString fromText(status, "abcd");
  ASSERT_NE(nullptr, fromText.block());
  EXPECT_EQ(4u, fromText.block()[0]);
  EXPECT_EQ(0, memcmp(fromText.block() + 1, "abcd", 4));
  i32 word = 0;
  // The given length is only an upper limit; the count stops at the NUL after 3 characters.
  tKvString fromBytes(&word, "xyz", 0xFFFFFFFFull);
  EXPECT_EQ(3u, fromBytes.block()[0]);
  i32 failed = -7;
  tKvString skipped(&failed, 16);
  EXPECT_EQ(nullptr, skipped.block());
  EXPECT_EQ(-7, failed);
}

// A host memory over malloc, as the host environment's functions would be.
class MallocHost : public iKvMemory {
 public:
  i32 resizeArray(u32, u32, tKvHandle* array, u64 count) override {
    if (!*array) {
      *array = static_cast<void**>(calloc(1, sizeof(void*)));
      owned.push_back(*array);
    }
    **array = realloc(**array, 8 + 8 * count);
    return 0;
  }
  tKvHandle newHandle(u64 size) override {
    tKvHandle h = static_cast<void**>(malloc(sizeof(void*)));
    *h = malloc(size);
    owned.push_back(h);
    return h;
  }
  ~MallocHost() override {
    // Handles are recorded, not blocks, because realloc may move a block; *h is the current one.
    for (tKvHandle h : owned) {
      free(*h);
      free(h);
    }
  }
  std::vector<tKvHandle> owned;
};

TEST(HostData, StringElementIsACountedStringWithANul) {
  MallocHost host;
  tKvHandle array = nullptr;
  tStatus status;
  resizeHostHandleArray(host, &array, 1, status);
  putHostStringElement(host, tString("abc"), &array, 0, status);
  ASSERT_EQ(0, status.code);
  // MallocHost writes no count, so the 1 must come from resizeHostHandleArray.
  EXPECT_EQ(1u, hostArrayCount(array));
  tKvHandle element = hostHandleElement(array, 0);
  const u8* block = static_cast<const u8*>(*element);
  // The count 3 as four little-endian bytes, the text, and a NUL outside the count.
  const u8 expected[] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  EXPECT_EQ(0, memcmp(expected, block, sizeof expected));
  tString back;
  hostStringToString(element, back, status);
  EXPECT_STREQ("abc", back.cStr());
}

TEST(HostData, UnusableHandlesAreRefused) {
  tString out("stale");
  void* nullBlock = nullptr;
  tStatus status;
  // A handle with a null block is refused like a null handle, and the old text in out is cleared.
  hostStringToString(&nullBlock, out, status);
  EXPECT_EQ(-52005, status.code);
  EXPECT_STREQ("", out.cStr());
  tStatus none;
  hostStringToString(nullptr, out, none);
  EXPECT_EQ(-52005, none.code);
  EXPECT_EQ(0u, hostArrayCount(nullptr));
}

}  // namespace
