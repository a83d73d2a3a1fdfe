/*
 * Saves small files through safeSaveFile in a scratch folder and checks the returned step, the
 * status and what is left on disk. The step names where a save stopped, with kDone for a complete
 * one. Errors come from a fault hook fed by two globals, from real obstacles in the folder, or
 * from a forked child that is limited or killed. Two tests also run removeSafeSaveLeftovers, which
 * clears the temporary files of interrupted saves.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "tabexa/internal/tSafeFileWriter.h"
#include "tabexa_test_support.h"

namespace {

using tabexatest::describedErrno;
using tabexatest::listFolder;
using tabexatest::modeOf;
using tabexatest::readFile;
using tabexatest::ScratchFolder;
using tabexatest::writeFile;

tSafeSaveStep save(const std::string& target, const std::string& bytes, tJsonStatus& status) {
  return safeSaveFile(target.c_str(), bytes.data(), bytes.size(), status);
}

// The length test comes first because size() - 4 would wrap around for a shorter name and make
// compare throw. The match is case-sensitive.
bool hasTemporaryFiles(const std::string& folder) {
  for (const std::string& name : listFolder(folder)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) return true;
  }
  return false;
}

TEST(SafeSave, NewFileGets0644AndAnExistingOneKeepsItsMode) {
  ScratchFolder folder;
  const std::string target = folder / "tavel.ini";
  // Under mask 077 a file created with mode 0644 would end up as 0600, so the 0644 expected below
  // shows that the mask does not decide the mode.
  const mode_t oldMask = umask(077);
  tJsonStatus status;
  EXPECT_EQ(tSafeSaveStep::kDone, save(target, "[General]\r\n", status));
  umask(oldMask);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ("[General]\r\n", readFile(target));
  EXPECT_EQ(0644u, modeOf(target));

  chmod(target.c_str(), 0640);
  EXPECT_EQ(tSafeSaveStep::kDone, save(target, "", status));
  EXPECT_EQ("", readFile(target));
  EXPECT_EQ(0640u, modeOf(target));
  EXPECT_EQ(std::vector<std::string>{"tavel.ini"}, listFolder(folder.path()));
}

TEST(SafeSave, ABareNameSavesInTheWorkingFolder) {
  ScratchFolder folder;
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(folder.path().c_str()));
  tJsonStatus status;
  const tSafeSaveStep step = save("bare.ini", "x", status);
  ASSERT_EQ(0, chdir(old));
  EXPECT_EQ(tSafeSaveStep::kDone, step);
  EXPECT_EQ("x", readFile(folder / "bare.ini"));
}

// The hook receives a step and nothing else, so the step to fail and its error reach it through
// these globals. Returning 0 lets the save go on.
int gInjectedErrno = 0;
tSafeSaveStep gInjectedStep = tSafeSaveStep::kDone;
int injectAtChosenStep(tSafeSaveStep step) { return step == gInjectedStep ? gInjectedErrno : 0; }

// Installs the hook for one scope, after the globals it reads are set. Seams must not overlap:
// they share the globals, and the first to end clears the hook for both.
struct FaultSeam {
  FaultSeam(tSafeSaveStep step, int error) {
    gInjectedStep = step;
    gInjectedErrno = error;
    setSafeSaveFaultHook(injectAtChosenStep);
  }
  ~FaultSeam() { setSafeSaveFaultHook(nullptr); }
};

TEST(SafeSave, AFailureAtAnyStepLeavesTheTargetAndNoTemporaryFile) {
  const tSafeSaveStep steps[] = {tSafeSaveStep::kTarget, tSafeSaveStep::kCreateTemporary,
                                 tSafeSaveStep::kWrite, tSafeSaveStep::kReplace};
  for (tSafeSaveStep step : steps) {
    ScratchFolder folder;
    const std::string target = folder / "tavel.ini";
    writeFile(target, "old\r\n");
    tJsonStatus status;
    {
      FaultSeam seam(step, ENOSPC);
      EXPECT_EQ(step, save(target, "new contents\r\n", status));
    }
    EXPECT_EQ(-52008, status.code);
    EXPECT_EQ(ENOSPC, describedErrno(status));
    EXPECT_EQ("old\r\n", readFile(target));
    EXPECT_EQ(std::vector<std::string>{"tavel.ini"}, listFolder(folder.path()));
  }
}

// The folder sync comes after the replacement, so kSyncFolder means that the new contents are
// already in place, while the four steps tested above leave the old ones.
TEST(SafeSave, AFolderThatDoesNotSyncIsReportedAfterTheReplace) {
  ScratchFolder folder;
  const std::string target = folder / "tavel.ini";
  tJsonStatus status;
  {
    FaultSeam seam(tSafeSaveStep::kSyncFolder, EIO);
    EXPECT_EQ(tSafeSaveStep::kSyncFolder, save(target, "new", status));
  }
  EXPECT_EQ(EIO, describedErrno(status));
  EXPECT_EQ("new", readFile(target));
  EXPECT_FALSE(hasTemporaryFiles(folder.path()));
}

TEST(SafeSave, RealFailuresOfTheFolderAndTheRename) {
  ScratchFolder folder;
  struct Case {
    std::string target;
    tSafeSaveStep step;
  } cases[] = {
      {folder / "missing/tavel.ini", tSafeSaveStep::kCreateTemporary},
      {folder / "tavel.ini", tSafeSaveStep::kReplace},  // a folder that holds a file
      {folder / "", tSafeSaveStep::kTarget},
  };
  // A regular file cannot be renamed over a directory, so this save gets as far as kReplace and
  // must then remove its temporary file.
  mkdir((folder / "tavel.ini").c_str(), 0755);
  writeFile(folder / "tavel.ini/inside", "kept");
  for (const Case& c : cases) {
    tJsonStatus status;
    EXPECT_EQ(c.step, save(c.target, "new", status)) << c.target;
    EXPECT_EQ(-52008, status.code) << c.target;
    EXPECT_GT(describedErrno(status), 0) << c.target;
  }
  EXPECT_EQ("kept", readFile(folder / "tavel.ini/inside"));
  EXPECT_FALSE(hasTemporaryFiles(folder.path()));

  // A status that already holds an error makes the save return kSkipped and write nothing.
  tJsonStatus failed;
  failed.code = -52005;
  EXPECT_EQ(tSafeSaveStep::kSkipped, save(folder / "other.ini", "x", failed));
  EXPECT_EQ("<missing>", readFile(folder / "other.ini"));
}

TEST(SafeSave, AWriteCutShortByTheFileSizeLimitLeavesTheTarget) {
  ScratchFolder folder;
  const std::string target = folder / "tavel.ini";
  writeFile(target, "old");
  // The size limit and the ignored signal affect a whole process, and a lowered hard limit cannot
  // be raised again without privilege, so a child takes them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Left at its default, SIGXFSZ would kill the child at the limit. When it is ignored, the
    // write of 65,536 bytes against 4,096 allowed fails with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    tJsonStatus status;
    const tSafeSaveStep step = save(target, std::string(64 * 1024, 'n'), status);
    // The exit code carries the verdict, since a failed EXPECT in the child would not reach the
    // parent. _exit also keeps the child from returning into gtest.
    _exit(step == tSafeSaveStep::kWrite && describedErrno(status) == EFBIG ? 0 : 1);
  }
  int exitStatus = 0;
  ASSERT_EQ(child, waitpid(child, &exitStatus, 0));
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
  EXPECT_EQ("old", readFile(target));
  EXPECT_FALSE(hasTemporaryFiles(folder.path()));
}

TEST(SafeSave, PlantedLinksAreReplacedNeverFollowed) {
  ScratchFolder folder;
  const std::string victim = folder / "victim";
  const std::string target = folder / "tavel.ini";
  struct Plant {
    const char* name;
    bool hardLink;
  } plants[] = {
      {"tavel.ini", false}, {"tavel.ini", true}, {"tavel.TMP", false}, {"tavel.ini.TMP", false}};
  for (const Plant& plant : plants) {
    writeFile(victim, "victim");
    const std::string at = folder / plant.name;
    unlink(at.c_str());
    if (plant.name != std::string("tavel.ini")) writeFile(target, "old");
    ASSERT_EQ(
        0, plant.hardLink ? link(victim.c_str(), at.c_str()) : symlink(victim.c_str(), at.c_str()));
    tJsonStatus status;
    EXPECT_EQ(tSafeSaveStep::kDone, save(target, "new", status)) << plant.name;
    EXPECT_EQ("victim", readFile(victim)) << plant.name;
    EXPECT_EQ("new", readFile(target)) << plant.name;
    struct stat info;
    // lstat looks at the name itself; stat would follow a symbolic link and report the victim as a
    // regular file.
    ASSERT_EQ(0, lstat(target.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode)) << plant.name;
    unlink(at.c_str());
  }
}

TEST(SafeSave, LeftoversOfThisTargetAreRemovedAndNothingElse) {
  ScratchFolder folder;
  const std::string target = folder / "tavel.ini";
  writeFile(folder / "victim", "victim");
  writeFile(target, "settings");
  const char* leftovers[] = {"tavel.ini.Ab12Cd.TMP", "tavel.ini.zzzzzz.TMP"};
  // Near misses of the pattern: five characters instead of six, an underscore, another target's
  // name, a lower-case ending, no middle part, and the target itself.
  const char* kept[] = {"tavel.ini.Ab12C.TMP",
                        "tavel.ini.Ab_2Cd.TMP",
                        "other.ini.Ab12Cd.TMP",
                        "tavel.ini.Ab12Cd.tmp",
                        "tavel.TMP",
                        "tavel.ini"};
  for (const char* name : leftovers) writeFile(folder / name, "partial");
  for (const char* name : kept) writeFile(folder / name, "other");
  writeFile(target, "settings");
  // Both names match the pattern. The link is removed without touching its victim, and the
  // directory stays, so the count is 3: two files and one link.
  symlink((folder / "victim").c_str(), (folder / "tavel.ini.Link01.TMP").c_str());
  mkdir((folder / "tavel.ini.Folder.TMP").c_str(), 0755);

  tJsonStatus status;
  EXPECT_EQ(3u, removeSafeSaveLeftovers(target.c_str(), status));
  EXPECT_EQ(0, status.code);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("victim");
  expected.push_back("tavel.ini.Folder.TMP");
  std::vector<std::string> left = listFolder(folder.path());
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, left);
  EXPECT_EQ("victim", readFile(folder / "victim"));

  // A missing folder also returns 0, so only the status tells it from a folder with nothing to
  // remove.
  EXPECT_EQ(0u, removeSafeSaveLeftovers((folder / "missing/tavel.ini").c_str(), status));
  EXPECT_EQ(ENOENT, describedErrno(status));
}

// A saver killed at random points: the file always holds one whole version.
TEST(SafeSave, KilledSaverLeavesTheOldOrTheNewContents) {
  ScratchFolder folder;
  const std::string target = folder / "tavel.ini";
  // 3,002 and 5,002 bytes of different letters, so a cut or mixed file equals neither version.
  const std::string versions[] = {std::string(3000, 'a') + "\r\n", std::string(5000, 'b') + "\r\n"};
  writeFile(target, versions[0]);
  std::mt19937 random(12345);
  int roundsWithLeftovers = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Runs until the parent kills it. Each save gets a fresh status, because a failed one would
      // turn the following saves into kSkipped.
      for (unsigned i = 0;; ++i) {
        tJsonStatus status;
        (void)save(target, versions[i % 2], status);
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    kill(child, SIGKILL);
    // SIGKILL leaves the saver no chance to clean up, and waiting ensures that nothing is still
    // writing when the file is read.
    ASSERT_EQ(child, waitpid(child, nullptr, 0));
    const std::string now = readFile(target);
    ASSERT_TRUE(now == versions[0] || now == versions[1])
        << "round " << round << ": " << now.size() << " bytes";
    tJsonStatus status;
    // Clearing each round lets the last check expect the target alone. How many rounds leave
    // something depends on timing, so the number is recorded and not asserted.
    if (removeSafeSaveLeftovers(target.c_str(), status) > 0) ++roundsWithLeftovers;
    ASSERT_EQ(0, status.code);
  }
  EXPECT_EQ(std::vector<std::string>{"tavel.ini"}, listFolder(folder.path()));
  RecordProperty("roundsWithLeftovers", roundsWithLeftovers);
}

}  // namespace
