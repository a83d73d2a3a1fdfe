/*
 * Drives the linked list through pushes, erases and clears, and compares its content as one
 * comma-joined string. A scoped fault object fails allocations of a chosen byte size, so a test
 * can hit either the node or the string copy inside it. The list records its own failure in
 * allocFailed, while checkAllocation turns that, or a failure in a contained string, into status
 * -52000.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/tAllocationFaults.h"
#include "tamur/tList.h"
#include "tamur/tString.h"
#include "taorda/quarks/tMemory.h"

namespace {

using tavel_test::FailAllocationsOfSize;

std::string joined(const tList<tString>& list) {
  std::string out;
  for (const tString& s : list) out += std::string(s.cStr()) + ",";
  return out;
}

TEST(List, EraseWhileIteratingWithPostIncrement) {
  tList<tString> list;
  for (const char* s : {"a", "b", "c", "d", "e"}) list.pushBack(tString(s));
  EXPECT_EQ("a,b,c,d,e,", joined(list));
  for (tList<tString>::iterator it = list.begin(); it != list.end();) {
    // The loop iterator steps on before the erase, so it never refers to the node being removed.
    tList<tString>::iterator current = it++;
    if (*current->cStr() != 'c') list.erase(current);
  }
  EXPECT_EQ("c,", joined(list));
  list.erase(list.begin());
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.erase(list.end()) == list.end());
}

// Every node (and the strings in it) is freed, LeakSanitizer checks; the list
// is usable again after clear.
TEST(List, ClearRelinksTheSentinel) {
  tList<tString> list;
  for (int i = 0; i < 50; ++i) list.pushBack(tString(std::string(20 + i, 'x').c_str()));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  list.pushBack(tString("again"));
  EXPECT_EQ("again,", joined(list));
}

TEST(List, FailedAllocationsAreFlaggedNotReported) {
  tList<tString> list;
  list.pushBack(tString("kept"));
  {
    FailAllocationsOfSize fail(sizeof(tList<tString>::Node));
    list.pushBack(tString("lost"));
  }
  EXPECT_EQ(1, list.allocFailed);
  EXPECT_EQ("kept,", joined(list));

  tList<tString> quiet;
  tString text("twelve chars");
  {
    FailAllocationsOfSize fail(text.size() + 1);  // the copy inside the node
    quiet.pushBack(text);
  }
  // The node itself was allocated, so the list's own flag stays 0; checkAllocation has to look
  // into the elements to find the failure.
  EXPECT_EQ(0, quiet.allocFailed);
  tStatus status;
  quiet.checkAllocation(status);
  EXPECT_EQ(-52000, status.code);
}

TEST(List, ListWithoutSentinelIsSafeToUse) {
  // Declared before the list, so the sentinel's allocation in the constructor already fails.
  FailAllocationsOfSize failAll(0);
  tList<u32> list;
  EXPECT_EQ(1, list.allocFailed);
  list.pushBack(1);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  list.clear();
  tStatus status;
  list.checkAllocation(status);
  EXPECT_EQ(-52000, status.code);
}

}  // namespace
