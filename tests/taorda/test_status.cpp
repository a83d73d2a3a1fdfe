#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "taorda/protons/tStatus.h"

namespace {

// A full record as an outside caller hands it in.
struct FullStatus {
  tStatusFull record;
  FullStatus() {
    memset(&record, 0, sizeof record);
    record.size = tStatus::kFullSize;
  }
  // The record's size field marks it as the full form, so it has to be set before this view is
  // used.
  tStatus& status() { return *reinterpret_cast<tStatus*>(&record); }
};

struct SetCase {
  i32 current;
  i32 incoming;
  bool taken;
  i32 result;
};

class StatusSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(StatusSetTest, TakesErrorsOverWarningsAndKeepsTheFirstError) {
  const SetCase& c = GetParam();
  tStatus compact;
  compact.code = c.current;
  // The same step runs on both forms, because the code rule must not depend on whether there is
  // room for the texts.
  EXPECT_EQ(c.taken, tStatus::set(compact, c.incoming, "TaVelSrv", "f.cpp", 1));
  EXPECT_EQ(c.result, compact.code);

  FullStatus full;
  full.record.code = c.current;
  EXPECT_EQ(c.taken, tStatus::set(full.status(), c.incoming, "TaVelSrv", "f.cpp", 7));
  EXPECT_EQ(c.result, full.record.code);
  // The record starts zeroed, so a refused code must leave the line at 0; writing 7 there would
  // overwrite details of the error that was kept.
  EXPECT_EQ(c.taken ? 7u : 0u, full.record.line);
}

// Negative codes are errors and positive ones warnings. With 63033 stored, -52003 gets in, but a
// second warning 63185 does not; an incoming 0 is refused in each state, so success cannot erase a
// stored code.
INSTANTIATE_TEST_SUITE_P(MergeRule, StatusSetTest,
                         ::testing::Values(SetCase{0, 0, false, 0},                 //
                                           SetCase{0, -52003, true, -52003},        //
                                           SetCase{0, 63033, true, 63033},          //
                                           SetCase{-52000, -52003, false, -52000},  //
                                           SetCase{-52000, 63033, false, -52000},   //
                                           SetCase{-52000, 0, false, -52000},       //
                                           SetCase{63033, 63185, false, 63033},     //
                                           SetCase{63033, -52003, true, -52003},    //
                                           SetCase{63033, 0, false, 63033}));

TEST(StatusFullForm, RecordsComponentFileAndLineWithinTheirFields) {
  FullStatus full;
  // A stale extension word, which set has to reset because it belonged to an earlier status.
  full.record.extra[0] = 99;
  EXPECT_TRUE(tStatus::set(full.status(), -52000, "ComponentX12", "dir/file.cpp", 42));
  EXPECT_STREQ("Component", full.record.component);  // cut to 9 characters
  EXPECT_STREQ("dir/file.cpp", full.record.file);
  EXPECT_EQ(42u, full.record.line);
  EXPECT_EQ(0u, full.record.extra[0]);
}

TEST(StatusFullForm, ShortensLongSourcePathsToHeadDotsTail) {
  struct Case {
    size_t length;
    std::string expected(const std::string& path) const {
      if (path.size() <= 100) return path;
      // 49 + 2 + 49 gives exactly 100 characters. A path of 101 characters loses the three in its
      // middle and gains two dots.
      return path.substr(0, 49) + ".." + path.substr(path.size() - 49);
    }
  };
  // 99 and 100 must stay whole, 101 is the first length to be shortened, and the longer ones show
  // that the result stops growing.
  for (size_t length : {99u, 100u, 101u, 150u, 4000u}) {
    std::string path;
    for (size_t i = 0; i < length; ++i) path.push_back(static_cast<char>('a' + i % 26));
    FullStatus full;
    ASSERT_TRUE(tStatus::set(full.status(), -1, "TaVelSrv", path.c_str(), 1));
    std::string want = Case{length}.expected(path);
    EXPECT_EQ(want, std::string(full.record.file)) << length;
    EXPECT_LE(strlen(full.record.file), 100u);
  }
}

TEST(StatusFullForm, CompactStatusRecordsOnlyTheCode) {
  unsigned char bytes[sizeof(tStatusFull)];
  // The pattern fills the room a full record would take, so a write past the compact form shows up
  // as a changed byte.
  memset(bytes, 0xAB, sizeof bytes);
  tStatus* status = reinterpret_cast<tStatus*>(bytes);
  status->size = 8;
  status->code = 0;
  EXPECT_TRUE(tStatus::set(*status, -52005, "TaVelSrv", "x.cpp", 3));
  EXPECT_EQ(-52005, status->code);
  for (size_t i = sizeof(tStatus); i < sizeof bytes; ++i) ASSERT_EQ(0xAB, bytes[i]) << i;
}

TEST(StatusMerge, CompactSourceGivesEmptyTextsAndNoExtension) {
  FullStatus dest;
  // Left over from before; a source without extension words must end the destination's list
  // instead of leaving this 5 in it.
  dest.record.extra[0] = 5;
  tStatus src;
  src.code = -52003;
  EXPECT_TRUE(tStatus::merge(dest.status(), src));
  EXPECT_EQ(-52003, dest.record.code);
  EXPECT_STREQ("", dest.record.component);
  EXPECT_STREQ("", dest.record.file);
  EXPECT_EQ(0u, dest.record.line);
  EXPECT_EQ(0u, dest.record.extra[0]);
}

TEST(StatusMerge, CopiesExtensionWordsUpToTheFirstZero) {
  FullStatus src;
  src.record.code = -61070;
  strcpy(src.record.component, "Caller");
  strcpy(src.record.file, "caller.c");
  src.record.line = 12;
  const u64 words[] = {5, 7, 0, 9};
  memcpy(src.record.extra, words, sizeof words);
  FullStatus dest;
  // Lies behind the zero at index 2. Its survival proves that copying stops there and that the 9
  // in the source is never taken over.
  dest.record.extra[3] = 1234;
  EXPECT_TRUE(tStatus::merge(dest.status(), src.status()));
  EXPECT_STREQ("Caller", dest.record.component);
  EXPECT_STREQ("caller.c", dest.record.file);
  EXPECT_EQ(12u, dest.record.line);
  EXPECT_EQ(5u, dest.record.extra[0]);
  EXPECT_EQ(7u, dest.record.extra[1]);
  EXPECT_EQ(0u, dest.record.extra[2]);
  EXPECT_EQ(1234u, dest.record.extra[3]);
}

TEST(StatusMerge, UnterminatedOutsideTextsAreReadWithinTheirFields) {
  FullStatus src;
  src.record.code = -5;
  // No NUL is left in either text, so a reader that relied on a terminator would run on into the
  // next field.
  memset(src.record.component, 'c', sizeof src.record.component);
  memset(src.record.file, 'f', sizeof src.record.file);
  FullStatus dest;
  EXPECT_TRUE(tStatus::merge(dest.status(), src.status()));
  EXPECT_EQ(std::string(9, 'c'), dest.record.component);
  // 101 characters without a NUL count as a long name and are shortened.
  EXPECT_EQ(std::string(49, 'f') + ".." + std::string(49, 'f'), dest.record.file);
}

TEST(StatusMerge, RefusedCodeLeavesDestinationAlone) {
  tStatus dest;
  dest.code = -1;
  tStatus src;
  src.code = -2;
  EXPECT_FALSE(tStatus::merge(dest, src));
  EXPECT_EQ(-1, dest.code);
}

TEST(StatusClear, EmptiesTheFullFormAndTakesCodesAgain) {
  FullStatus full;
  ASSERT_TRUE(tStatus::set(full.status(), -52000, "TaVelSrv", "a.cpp", 9));
  full.record.extra[0] = 3;
  tStatus::clear(full.status());
  EXPECT_EQ(0, full.record.code);
  EXPECT_STREQ("", full.record.component);
  EXPECT_STREQ("", full.record.file);
  EXPECT_EQ(0u, full.record.line);
  EXPECT_EQ(0u, full.record.extra[0]);
  // A warning is accepted here only because clear removed the error -52000, which would have
  // refused it.
  EXPECT_TRUE(tStatus::set(full.status(), 63033, "TaVelSrv", "b.cpp", 1));
}

TEST(StatusHelpers, SetTaVelSrvStatusFixesTheComponent) {
  FullStatus full;
  // The component argument is dropped in favour of the fixed name, while file and line pass
  // through.
  EXPECT_TRUE(setTaVelSrvStatus(full.status(), -52002, "ignored", "x.cpp", 4));
  EXPECT_STREQ("TaVelSrv", full.record.component);
  EXPECT_STREQ("x.cpp", full.record.file);
}

TEST(StatusHelpers, MergeCodeTakesTheLibrarysCodeAndAZeroTouchesNothing) {
  FullStatus full;
  strcpy(full.record.component, "Kept");
  strcpy(full.record.file, "kept.cpp");
  full.record.line = 3;
  full.record.extra[0] = 5;
  EXPECT_FALSE(tStatus::mergeCode(full.status(), 0, "new.cpp", 9));
  EXPECT_STREQ("Kept", full.record.component);
  EXPECT_STREQ("kept.cpp", full.record.file);
  EXPECT_EQ(3u, full.record.line);
  EXPECT_EQ(5u, full.record.extra[0]);

  EXPECT_TRUE(tStatus::mergeCode(full.status(), 63033, "new.cpp", 9));
  EXPECT_TRUE(tStatus::mergeCode(full.status(), -52003, "err.cpp", 12));
  EXPECT_FALSE(tStatus::mergeCode(full.status(), -52000, "late.cpp", 20));
  EXPECT_EQ(-52003, full.record.code);
  EXPECT_STREQ("TaVelSrv", full.record.component);
  EXPECT_STREQ("err.cpp", full.record.file);
  EXPECT_EQ(12u, full.record.line);
  EXPECT_EQ(0u, full.record.extra[0]);
}

TEST(StatusHelpers, CheckedSizeToU32) {
  tStatus ok;
  EXPECT_EQ(0xFFFFFFFFu, checkedSizeToU32(0xFFFFFFFFull, ok));
  EXPECT_EQ(0, ok.code);
  tStatus over;
  // The first value that no longer fits in 32 bits: the result is 0 and the failure is visible
  // only in the status.
  EXPECT_EQ(0u, checkedSizeToU32(1ull << 32, over));
  EXPECT_EQ(-52005, over.code);
}

struct WritebackCase {
  i32 callerWord;
  i32 inside;
  i32 expected;
};

class StatusWritebackTest : public ::testing::TestWithParam<WritebackCase> {};

TEST_P(StatusWritebackTest, MergesFinalCodeIntoCallersWord) {
  const WritebackCase& c = GetParam();
  i32 word = c.callerWord;
  {
    // The holder starts from the caller's word and writes back when it is destroyed, so the inner
    // block must end before word is compared.
    tStatusInt32Writeback holder(&word);
    EXPECT_EQ(c.callerWord, holder.status().code);
    TAVEL_SET_STATUS(holder.status(), c.inside);
  }
  EXPECT_EQ(c.expected, word);
}

// A caller's -1 survives whatever happens inside. A caller's 5 counts as a warning, so 63033
// leaves it at 5 while -52005 replaces it.
INSTANTIATE_TEST_SUITE_P(Writeback, StatusWritebackTest,
                         ::testing::Values(WritebackCase{-1, -52000, -1},     //
                                           WritebackCase{-1, 63033, -1},      //
                                           WritebackCase{0, 63033, 63033},    //
                                           WritebackCase{0, -52000, -52000},  //
                                           WritebackCase{0, 0, 0},            //
                                           WritebackCase{5, 63033, 5},        //
                                           WritebackCase{5, -52005, -52005},  //
                                           WritebackCase{5, 0, 5}));

TEST(StatusWriteback, NullTargetIsAllowed) {
  // The code can still be set and read through the holder; with no target, its destructor has
  // nothing to write to.
  tStatusInt32Writeback holder(nullptr);
  TAVEL_SET_STATUS(holder.status(), -52000);
  EXPECT_EQ(-52000, holder.status().code);
}

}  // namespace
