/*
 * Points TAVEL_COMMON_APPDATA at a scratch folder and checks the paths, modes and errors that
 * result. getCommonAppDataFolder makes the folders, commonAppDataFolderPath only names them, and
 * prepareWritableFolder returns 0 or the errno that stopped it.
 */
#include <gtest/gtest.h>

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
  const std::string bases[] = {folder / "data", folder / "data/", folder / "data//"};
  for (const std::string& base : bases) {
    AppDataVariable variable(base);
    tJsonStatus status;
    tString out;
    getCommonAppDataFolder(out, status);
    EXPECT_EQ(0, status.code) << base;
    std::string expected = base;
    // A slash is added only when the base has none: "data" becomes "data/Tamsell/TA-VEL/", while
    // "data//" keeps both of its slashes.
    if (expected.back() != '/') expected += '/';
    EXPECT_EQ(expected + "Tamsell/TA-VEL/", out.cStr()) << base;
    EXPECT_EQ(0755u, modeOf(folder / "data/Tamsell/TA-VEL")) << base;
  }
}

TEST(CommonAppData, ABaseThatIsAFileFails) {
  ScratchFolder folder;
  tabexatest::writeFile(folder / "file", "x");
  AppDataVariable variable(folder / "file");
  tJsonStatus status;
  // Filled beforehand to show that a failure leaves the caller's string alone.
  tString out("unchanged");
  getCommonAppDataFolder(out, status);
  EXPECT_EQ(-52008, status.code);
  EXPECT_EQ(ENOTDIR, describedErrno(status));
  EXPECT_STREQ("unchanged", out.cStr());
}

// The diagnosis names the reason the library's own attempt met.
TEST(PrepareWritableFolder, MakesTheFoldersOrNamesWhyNot) {
  ScratchFolder folder;
  tabexatest::writeFile(folder / "file", "x");
  EXPECT_EQ(0, prepareWritableFolder((folder / "a/b/").c_str()));
  EXPECT_EQ(0755u, modeOf(folder / "a/b"));
  EXPECT_EQ(ENOTDIR, prepareWritableFolder((folder / "file/b/").c_str()));
  EXPECT_EQ(ENOENT, prepareWritableFolder(""));
  AppDataVariable variable(folder / "data");
  tJsonStatus status;
  tString path;
  commonAppDataFolderPath(path, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(folder / "data/Tamsell/TA-VEL/", path.cStr());
  EXPECT_NE(0, access(path.cStr(), F_OK)) << "only named, not made";
}

}  // namespace
