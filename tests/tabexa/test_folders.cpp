#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "tabexa/internal/tFolders.h"
#include "tabexa_test_support.h"

namespace {

using tabexatest::describedErrno;
using tabexatest::modeOf;
using tabexatest::ScratchFolder;

// Sets the variable for one scope. The destructor unsets it instead of restoring an earlier value,
// so two of these must not overlap.
struct AppDataVariable {
  explicit AppDataVariable(const std::string& value) {
    setenv("TAVEL_COMMON_APPDATA", value.c_str(), 1);
  }
  ~AppDataVariable() { unsetenv("TAVEL_COMMON_APPDATA"); }
};

TEST(CommonAppData, TheVariableNamesTheBaseAndTheFoldersAreMade) {
  ScratchFolder folder;
  ASSERT_EQ(0, mkdir((folder / "data").c_str(), 0755));
  const std::string bases[] = {folder / "data", folder / "data/", folder / "data//"};
  for (const std::string& base : bases) {
    AppDataVariable variable(base);
    tJsonStatus status;
    tString out;
    getCommonAppDataFolder(out, status);
    EXPECT_EQ(0, status.code) << base;
    std::string expected = base;
    if (expected.back() != '/') expected += '/';
    EXPECT_EQ(expected + "Tamsell/TA-VEL/", out.cStr()) << base;
    EXPECT_EQ(0755u, modeOf(folder / "data/Tamsell/TA-VEL")) << base;
  }
}

// A relative value would follow the current folder; it counts as unset.
TEST(CommonAppData, ARelativeOrEmptyVariableIsTakenAsUnset) {
  for (const char* value : {"data", "./data", "../data", "~/data", ""}) {
    AppDataVariable variable(value);
    EXPECT_STREQ("/var/lib", commonAppDataBase()) << value;
    tJsonStatus status;
    tString path;
    commonAppDataFolderPath(path, status);
    EXPECT_EQ(0, status.code) << value;
    EXPECT_STREQ("/var/lib/Tamsell/TA-VEL/", path.cStr()) << value;
  }
}

// Only the two folders below the base are made: a mistyped base creates
// nothing, the server's diagnosis neither.
TEST(CommonAppData, ABaseThatIsMissingOrAFileFailsAndNothingIsMade) {
  ScratchFolder folder;
  tabexatest::writeFile(folder / "file", "x");
  const struct {
    std::string base;
    int error;
  } cases[] = {{folder / "missing", ENOENT},
               {folder / "missing/deeper", ENOENT},
               {folder / "file", ENOTDIR}};
  for (const auto& c : cases) {
    AppDataVariable variable(c.base);
    tJsonStatus status;
    tString out("unchanged");
    getCommonAppDataFolder(out, status);
    EXPECT_EQ(-52008, status.code) << c.base;
    EXPECT_EQ(c.error, describedErrno(status)) << c.base;
    EXPECT_STREQ("unchanged", out.cStr()) << c.base;
    EXPECT_EQ(c.error, prepareCommonAppDataFolder()) << c.base;
  }
  EXPECT_NE(0, access((folder / "missing").c_str(), F_OK));
}

// The diagnosis makes the folder as the library does, then names why this
// process may not write it.
TEST(PrepareCommonAppDataFolder, MakesTheFolderOrNamesWhyNot) {
  ScratchFolder folder;
  AppDataVariable variable(folder.path());
  tJsonStatus status;
  tString path;
  commonAppDataFolderPath(path, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(folder / "Tamsell/TA-VEL/", path.cStr());
  EXPECT_NE(0, access(path.cStr(), F_OK)) << "only named, not made";
  EXPECT_EQ(0, prepareCommonAppDataFolder());
  EXPECT_EQ(0755u, modeOf(folder / "Tamsell/TA-VEL"));
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  ASSERT_EQ(0, chmod((folder / "Tamsell/TA-VEL").c_str(), 0555));
  EXPECT_EQ(EACCES, prepareCommonAppDataFolder());
}

}  // namespace
