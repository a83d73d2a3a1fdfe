/*
 * Loads the probe library under several spellings of its name and calls its export through the
 * pointer that getSymbol returns. Both load and getSymbol report through a tStatus and do nothing
 * if it already holds an error, so a test passes a fresh one wherever a call has to run.
 */
#include <gtest/gtest.h>

#include <string>

#include "taorda/quarks/tLibrary.h"

namespace {

typedef int (*ProbeFunction)();

// TAVEL_PROBE_PATH: the probe library built beside this test, libtavel_probe.so.
std::string probeFolder() {
  std::string path = TAVEL_PROBE_PATH;
  // Keeps the trailing slash so that a file name can be appended. Without a slash rfind gives
  // npos, npos + 1 wraps to 0, and the folder is empty.
  return path.substr(0, path.rfind('/') + 1);
}

struct LoadCase {
  const char* what;
  std::string name;
};

class LibraryLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LibraryLoadTest, LoadsAndFindsTheExport) {
  tLibrary library;
  tStatus status;
  library.load(GetParam().name.c_str(), status);
  ASSERT_EQ(0, status.code) << GetParam().name;
  ASSERT_TRUE(library.isLoaded());
  auto answer =
      reinterpret_cast<ProbeFunction>(tLibrary::getSymbol(library, "tavelProbeAnswer", status));
  ASSERT_NE(nullptr, answer);
  // The pointer is usable only while the library stays loaded, so the call comes before unload().
  EXPECT_EQ(4711, answer());
  library.unload();
  EXPECT_FALSE(library.isLoaded());
}

// The bare names are not on the loader's search path: only the look beside
// this binary finds them.
INSTANTIATE_TEST_SUITE_P(
    Names, LibraryLoadTest,
    ::testing::Values(LoadCase{"BareDllName", "tavel_probe.dll"},
                      LoadCase{"DllSuffixInAnyCase", "tavel_probe.DLL"},
                      LoadCase{"BareSoName", "libtavel_probe.so"},
                      LoadCase{"DllNameInAFolder", probeFolder() + "tavel_probe.dll"},
                      LoadCase{"FullPath", TAVEL_PROBE_PATH}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.what; });

TEST(Library, FallsBackToTheNormalSearch) {
  tLibrary library;
  tStatus status;
  library.load("libm.so.6", status);
  EXPECT_EQ(0, status.code);
  tStatus lookup;
  EXPECT_NE(nullptr, tLibrary::getSymbol(library, "cos", lookup));
}

TEST(Library, MissingSymbolIsAnInvalidArgument) {
  tLibrary library;
  tStatus status;
  library.load("tavel_probe.dll", status);
  ASSERT_EQ(0, status.code);
  // The load left status at 0, so the lookup runs and the error below is its own.
  EXPECT_EQ(nullptr, tLibrary::getSymbol(library, "tavelProbeQuestion", status));
  EXPECT_EQ(kStatusInvalidArgument, status.code);
}

TEST(Library, FailedLoadLeavesNothingToLookUp) {
  tLibrary library;
  tStatus status;
  library.load("tavel_no_such_library.dll", status);
  EXPECT_EQ(kStatusInvalidArgument, status.code);
  EXPECT_FALSE(library.isLoaded());

  // status still holds the load error, which would keep getSymbol from running, so the lookup
  // needs a clean one.
  tStatus lookup;
  EXPECT_EQ(nullptr, tLibrary::getSymbol(library, "tavelProbeAnswer", lookup));
  EXPECT_EQ(kStatusInvalidArgument, lookup.code);
}

TEST(Library, DoesNothingAfterAnError) {
  tLibrary library;
  tStatus failed;
  failed.code = kStatusOutOfMemory;
  library.load("tavel_probe.dll", failed);
  EXPECT_FALSE(library.isLoaded());

  tStatus status;
  library.load("tavel_probe.dll", status);
  ASSERT_TRUE(library.isLoaded());
  // The library is loaded and has this symbol, so the null result comes from the earlier error
  // alone, and that code must survive.
  EXPECT_EQ(nullptr, tLibrary::getSymbol(library, "tavelProbeAnswer", failed));
  EXPECT_EQ(kStatusOutOfMemory, failed.code);
}

}  // namespace
