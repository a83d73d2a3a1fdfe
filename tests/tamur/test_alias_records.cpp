/*
 * Checks that alias record tables sort by resource name without regard to case, and that the
 * difference of two tables lists the right names. Tables are built from plain name and alias
 * pairs, with the remaining fields derived from the alias, so a record whose fields got mixed up
 * can be recognised afterwards. The sort is compared with std::sort over many sizes and orders,
 * and the diff runs on tables sorted by the same routine. Some tests make allocations of one
 * chosen size fail; their tables are built before that starts, so only the tested call is
 * affected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/tAllocationFaults.h"
#include "tamur/tAliasRecord.h"
#include "taorda/quarks/tMemory.h"

namespace {

using tavel_test::FailAllocationsOfSize;

// The first string is the resource name, the second its alias.
typedef std::vector<std::pair<std::string, std::string>> NameAliasList;

// Fills secondaryName and present from the alias: "a17" gives "2nd-a17" and 3.
// expectSortedPermutation relies on this link to see that the fields of a record moved together.
tVector<tAliasRecord> makeTable(const NameAliasList& entries) {
  tVector<tAliasRecord> table;
  for (const auto& entry : entries) {
    tAliasRecord record;
    record.resourceName = tString(entry.first.c_str());
    record.alias = tString(entry.second.c_str());
    record.secondaryName = tString(("2nd-" + entry.second).c_str());
    // The length must fit a u8, so aliases used here have to stay below 256 characters.
    record.present = static_cast<u8>(entry.second.size());
    table.pushBack(record);
  }
  return table;
}

// Uses the library's own folding comparison, so the reference order can't disagree with it about
// which names are equal.
bool foldedLess(const std::string& a, const std::string& b) {
  return stricmpAscii(a.c_str(), b.c_str()) < 0;
}

// Checks that table is the entries in folded order, with every record whole.
void expectSortedPermutation(const NameAliasList& entries, const tVector<tAliasRecord>& table) {
  // A failed ASSERT leaves only this function, so a caller that loops has to check
  // HasFatalFailure() itself.
  ASSERT_EQ(entries.size(), table.size());
  NameAliasList expected = entries;
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return foldedLess(a.first, b.first); });
  NameAliasList got;
  for (u64 i = 0; i < table.size(); ++i) {
    const tAliasRecord& r = table[i];
    // Compared folded, because "vel0001" and "VEL0001" tie and either may stand at this place.
    ASSERT_EQ(0, stricmpAscii(expected[i].first.c_str(), r.resourceName.cStr())) << "at " << i;
    // Both derived fields must still match the alias, which fails if a swap or move left part of a
    // record behind.
    ASSERT_EQ("2nd-" + std::string(r.alias.cStr()), r.secondaryName.cStr());
    ASSERT_EQ(r.alias.size(), r.present);
    got.emplace_back(r.resourceName.cStr(), r.alias.cStr());
  }
  // Equal names may come in any order, but no record may be lost or doubled.
  NameAliasList want = entries;
  // Here the pairs are sorted exactly, case included, so the two lists are equal only if each
  // original record occurs the right number of times.
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(want, got);
}

// Pads to four digits so that byte order agrees with numeric order up to 9999: name("R", 42) is
// "R0042", which comes before "R0100".
std::string name(const char* prefix, u32 n) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%s%04u", prefix, n);
  return buffer;
}

// Drives this introsort's depth limit down to its heap sort fallback.
const u32 kMedianOfThreeKiller[64] = {
    0,  55, 2,  54, 4,  53, 6,  52, 8,  51, 10, 50, 12, 49, 14, 48, 16, 47, 18, 46, 20, 45,
    22, 44, 63, 61, 62, 60, 59, 58, 57, 56, 1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23,
    43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24};

enum class Order { kRandom, kAscending, kDescending, kAllEqual, kFewCaseVariants, kOrganPipe };

// Makes n entries in the given order. Each alias carries the entry's index, so records with equal
// names can still be told apart.
NameAliasList makeEntries(Order order, u32 n, std::mt19937& rng) {
  NameAliasList entries;
  const char* spellings[] = {"vel", "VEL", "Vel", "vEL"};
  for (u32 i = 0; i < n; ++i) {
    std::string key;
    switch (order) {
      case Order::kRandom:
        key = name("R", rng() % 1000);
        break;
      case Order::kAscending:
        key = name("R", i);
        break;
      case Order::kDescending:
        key = name("R", n - i);
        break;
      case Order::kAllEqual:
        key = "same";
        break;
      case Order::kFewCaseVariants:
        // Four spellings and three numbers give 12 different strings but only three names once
        // case is folded, hence long runs of ties.
        key = name(spellings[rng() % 4], rng() % 3);
        break;
      case Order::kOrganPipe:
        // Climbs and then falls: n = 6 gives 0, 1, 2, 3, 2, 1.
        key = name("R", i < n / 2 ? i : n - i);
        break;
    }
    entries.emplace_back(key, "a" + std::to_string(i));
  }
  return entries;
}

TEST(SortAliasRecords, EverySizeAndOrderMatchesAReferenceSort) {
  std::mt19937 rng(20240611);
  const Order orders[] = {Order::kRandom,   Order::kAscending,       Order::kDescending,
                          Order::kAllEqual, Order::kFewCaseVariants, Order::kOrganPipe};
  for (Order order : orders) {
    // Starts at 0, so the empty range and the single record are covered too.
    for (u32 n = 0; n <= 100; ++n) {
      SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(order) << " n " << n);
      // The generator runs on through all the cases, so the data of one case depends on the draws
      // before it. Running a single case alone would give it other names.
      NameAliasList entries = makeEntries(order, n, rng);
      tVector<tAliasRecord> table = makeTable(entries);
      sortAliasRecords(table.begin(), table.end());
      expectSortedPermutation(entries, table);
      // Stops at the first broken table, which would otherwise be followed by hundreds of similar
      // failures.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SortAliasRecords, AdversarialOrderFallsBackToHeapSort) {
  // The aliases are the positions in the killer sequence, and the names are its values, as R0000
  // to R0063.
  NameAliasList entries;
  for (u32 i = 0; i < 64; ++i)
    entries.emplace_back(name("R", kMedianOfThreeKiller[i]), std::to_string(i));
  tVector<tAliasRecord> table = makeTable(entries);
  sortAliasRecords(table.begin(), table.end());
  expectSortedPermutation(entries, table);
}

// Without its pivot copy the sort must still neither fail nor leave its range.
TEST(SortAliasRecords, SortsWhenThePivotCopyFails) {
  std::mt19937 rng(7);
  NameAliasList entries = makeEntries(Order::kRandom, 100, rng);  // names of 5 characters
  tVector<tAliasRecord> table = makeTable(entries);
  {
    // A name of 5 characters and its terminating zero take 6 bytes, so a copy of a name fails. The
    // derived "2nd-" strings are longer and the aliases shorter, so neither has this size. The
    // guard ends before the check.
    FailAllocationsOfSize fail(6);
    sortAliasRecords(table.begin(), table.end());
  }
  expectSortedPermutation(entries, table);
}

// '1' sorts before '2', so VEL10 comes before vel2; Vel1 is a prefix of VEL10 and comes first.
TEST(SortAliasRecords, FoldedByteOrderNotNumericOrder) {
  tVector<tAliasRecord> table = makeTable({{"VEL10", "x"}, {"vel2", "y"}, {"Vel1", "z"}});
  sortAliasRecords(table.begin(), table.end());
  EXPECT_STREQ("Vel1", table[0].resourceName.cStr());
  EXPECT_STREQ("VEL10", table[1].resourceName.cStr());
  EXPECT_STREQ("vel2", table[2].resourceName.cStr());
}

struct DiffCase {
  const char* name;
  NameAliasList oldEntries;
  NameAliasList newEntries;
  // The bare names in folded order. Nothing in them tells whether a name was added, removed or
  // changed.
  std::vector<std::string> expected;
};

// Lets GoogleTest show the case's name instead of the bytes of the struct.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class DiffAliasRecords : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffAliasRecords, ListsAddedRemovedAndChangedNamesInOrder) {
  const DiffCase& c = GetParam();
  tVector<tAliasRecord> oldTable = makeTable(c.oldEntries);
  tVector<tAliasRecord> newTable = makeTable(c.newEntries);
  // Both tables are put in order first, so the cases may list their entries in any order.
  sortAliasRecords(oldTable.begin(), oldTable.end());
  sortAliasRecords(newTable.begin(), newTable.end());
  tVector<tString> out;
  out.pushBack(tString("earlier"));  // the diff appends
  tStatus status;
  diffAliasRecords(oldTable, newTable, out, status);
  EXPECT_EQ(0, status.code);
  std::vector<std::string> got;
  for (const tString& s : out) got.push_back(s.cStr());
  std::vector<std::string> expected = {"earlier"};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(expected, got);
}

// Names match without regard to case, but aliases compare exactly: "y" against "Y" reports B,
// while dev1 against DEV1 with the same alias reports nothing. In "interleaved", VEL0 and VEL4
// exist only in the old table, VEL1 and VEL3 only in the new one, and VEL2 is unchanged. The case
// names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Tables, DiffAliasRecords,
    ::testing::Values(
        DiffCase{"removedCaseChangedAdded",
                 {{"A", "x"}, {"B", "y"}},
                 {{"B", "Y"}, {"C", "z"}},
                 {"A", "B", "C"}},
        DiffCase{"equalTables", {{"VEL0", "a"}, {"VEL1", "b"}}, {{"VEL1", "b"}, {"VEL0", "a"}}, {}},
        DiffCase{"bothEmpty", {}, {}, {}},
        DiffCase{"oldEmpty", {}, {{"VEL1", "b"}, {"VEL0", "a"}}, {"VEL0", "VEL1"}},
        DiffCase{"newEmpty", {{"VEL1", "b"}, {"VEL0", "a"}}, {}, {"VEL0", "VEL1"}},
        DiffCase{"nameCaseOnlyIsNoChange", {{"dev1", "x"}}, {{"DEV1", "x"}}, {}},
        DiffCase{"changedAliasReportsTheNewName", {{"dev1", "x"}}, {{"DEV1", "y"}}, {"DEV1"}},
        DiffCase{"aliasAddedOrDropped",
                 {{"VEL0", ""}, {"VEL1", "b"}},
                 {{"VEL0", "a"}, {"VEL1", ""}},
                 {"VEL0", "VEL1"}},
        DiffCase{"interleaved",
                 {{"VEL0", "a"}, {"VEL2", "b"}, {"VEL4", "c"}},
                 {{"VEL1", "a"}, {"VEL2", "b"}, {"VEL3", "d"}},
                 {"VEL0", "VEL1", "VEL3", "VEL4"}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// The vector's growth and the copies of the names inside it can each fail;
// either way the diff reports -52000.
TEST(DiffAliasRecordsFailure, ReportsOutOfMemoryForVectorOrStringFailure) {
  const char* resource = "VEL123456";  // its copies allocate 10 bytes
  struct {
    const char* name;
    u64 failSize;
  } cases[] = {{"vector growth", sizeof(tString)}, {"name copy", strlen(resource) + 1}};
  // The resource is only in the old table, so the diff has to append one name to an empty vector,
  // which needs both kinds of allocation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tVector<tAliasRecord> oldTable = makeTable({{resource, "a"}});
    tVector<tAliasRecord> newTable;
    tVector<tString> out;
    tStatus status;
    {
      FailAllocationsOfSize fail(c.failSize);
      diffAliasRecords(oldTable, newTable, out, status);
    }
    EXPECT_EQ(-52000, status.code);
  }
}

// VEL0 would be reported as added, so an empty output shows that the earlier error stopped the
// diff. Its code must also stay as it was.
TEST(DiffAliasRecordsFailure, DoesNothingAfterAnEarlierError) {
  tVector<tAliasRecord> newTable = makeTable({{"VEL0", "a"}});
  tVector<tAliasRecord> oldTable;
  tVector<tString> out;
  tStatus status;
  status.code = -52003;
  diffAliasRecords(oldTable, newTable, out, status);
  EXPECT_EQ(-52003, status.code);
  EXPECT_EQ(0u, out.size());
}

}  // namespace
