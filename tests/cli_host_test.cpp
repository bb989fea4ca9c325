// The POSIX host's drives: how RAMBLE_DRIVE_x maps letters onto folders, and
// the limits of its paths.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli_support.h"

namespace {

using Host = CliTest;

std::string AsOs2(const std::string& HostPath) {
  std::string Text = "C:" + HostPath;
  for (char& C : Text)
    if (C == '/') C = '\\';
  return Text;
}

TEST_F(Host, WithoutMappingCIsTheHostRoot) {
  MakeDirs({"w"});
  EnvList Env{{"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  RunResult R = RambleIn(Tree("w"), {"-n", "-v", "true"}, Env);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, AsOs2(Tree("w")) + "->true\n");
  EXPECT_EQ(R.Err, "");

  // a start folder written the host's way works on that drive
  R = RambleIn(Base, {"-n", "-s", Tree("w"), "true"}, Env);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(Log().back().Dir, Tree("w"));
}

// An empty mapping is no mapping, so C: stays the host root; and C: mapped
// on the host root itself holds the working folder as the default does.
TEST_F(Host, AnEmptyMappingIsNoneAndTheHostRootMayBeMapped) {
  MakeDirs({"w"});
  const EnvList Envs[] = {
      {{"RAMBLE_DRIVE_D", ""}, {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}},
      {{"RAMBLE_DRIVE_C", "/"}, {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}},
  };
  for (const EnvList& Env : Envs) {
    SCOPED_TRACE(Env[0].first + "=" + Env[0].second);
    RunResult R = RambleIn(Tree("w"), {"-n", "-v", "true"}, Env);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, AsOs2(Tree("w")) + "->true\n");
    EXPECT_EQ(R.Err, "");
  }
}

TEST_F(Host, ABadMappingIsReportedAndLeavesNoDrive) {
  // "sub" is there, beside the working folder, yet names no folder for sure
  const std::string Bad[] = {"relative/path", "sub", Base + "/missing", Base + "/log-file"};
  WriteFile("../log-file", "");
  MakeDirs({"sub"});
  for (const auto& Value : Bad) {
    RunResult R = Ramble({"-n", "-s", "D:", "true"}, "", {{"RAMBLE_DRIVE_D", Value}});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "RAMBLE_DRIVE_D=" + Value +
                         " is not an absolute path to an existing folder; no drive D:\n"
                         "Can't change to drive D\n");
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(Host, AWorkingFolderOutsideEveryDriveCannotBeRead) {
  RunResult R = RambleIn(Base, {"-d", "true"},
                         {{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE},
                          {"RAMBLE_TEST_LOG", LogPath()}});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "initial getcwd err 2: No such file or directory\n");
  EXPECT_EQ(R.Out, "Total 0\n");
  EXPECT_TRUE(Log().empty());
}

TEST_F(Host, TheDeepestRootHoldingTheWorkingFolderIsCurrent) {
  MakeDirs({"inner/x"});
  RunResult R = Ramble({"-n", "-v", "true"}, "inner/x", {{"RAMBLE_DRIVE_E", Tree("inner")}});
  EXPECT_EQ(R.Out, "E:\\x->true\n");
  // the other drives' current directories are their roots
  R = Ramble({"-n", "-v", "-s", "C:", "pwd"}, "inner/x", {{"RAMBLE_DRIVE_E", Tree("inner")}});
  EXPECT_EQ(R.Out, "C:->pwd\n" + Tree() + "\n");
}

TEST_F(Host, OfTwoDrivesOnTheWorkingFoldersRootTheEarlierLetterIsCurrent) {
  MakeDirs({"w"});
  RunResult R = Ramble({"-n", "-v", "true"}, "w", {{"RAMBLE_DRIVE_D", Tree()}});
  EXPECT_EQ(R.Out, "C:\\w->true\n");
  R = Ramble({"-n", "-v", "true"}, "w",
             {{"RAMBLE_DRIVE_C", ""}, {"RAMBLE_DRIVE_F", Tree()}, {"RAMBLE_DRIVE_E", Tree()}});
  EXPECT_EQ(R.Out, "E:\\w->true\n");
}

TEST_F(Host, ADrivesCurrentDirectoryIsKeptWhileAnotherIsCurrent) {
  MakeDirs({"a"});
  mkdir(DriveD("x").c_str(), 0755);
  // the walk of D: returns to C:\a at every level without moving off D:
  mkdir(DriveD("x/y").c_str(), 0755);
  RunResult R = Ramble({"-s", "D:x", "pwd"}, "a");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, DriveD("x") + "\n" + DriveD("x/y") + "\n");
}

// Each limit right at its edge, where a slip by one shows: ".." first at a
// root, path texts of 255 and 256 characters, a working folder whose name only
// begins with a root's, and the last drive letter.
TEST_F(Host, TheLimitsOfPathsAndDrives) {
  // C:\B and four names of 50 make 208 characters; with the 46 of Fits 255,
  // with the 47 of Over 256
  std::string Deep = "B";
  for (int I = 0; I < 4; ++I) Deep += "/" + std::string(50, 'n');
  std::string Fits = Deep + "/" + std::string(46, 'a'), Over = Deep + "/" + std::string(47, 'b');
  MakeDirs({"a", Fits, Over, "../tree2"});
  mkdir(DriveD("sub").c_str(), 0755);
  struct Case {
    const char* Name;
    std::string Cwd;  // relative to the tree
    std::vector<std::string> Args;
    EnvList Env;
    int Status;
    std::string Out, Err;
  };
  const Case Cases[] = {
      {"a leading .. stays at the root", "", {"-n", "-s", "C:\\..\\a", "pwd"}, {},
       0, Tree("a") + "\n", ""},
      {"255 characters fit, 256 do not", Deep, {"-l", "-v", "true"}, {},
       1, AsOs2("/" + Fits) + "->true\n", "getcwd err 34: Numerical result out of range\n"},
      // nor as the working folder, where nothing runs
      {"a start of 255 characters", Fits, {"-n", "-v", "true"}, {},
       0, AsOs2("/" + Fits) + "->true\n", ""},
      {"no start of 256 characters", Over, {"-d", "-v", "true"}, {},
       1, "Total 0\n", "initial getcwd err 34: Numerical result out of range\n"},
      {"a root is a folder, not a prefix", "../tree2", {"-d", "true"}, {},
       1, "Total 0\n", "initial getcwd err 2: No such file or directory\n"},
      {"Z: is a drive", "", {"-s", "Z:\\", "pwd"}, {{"RAMBLE_DRIVE_D", ""}, {"RAMBLE_DRIVE_Z", DriveD()}},
       0, DriveD() + "\n" + DriveD("sub") + "\n", ""},
  };
  for (const auto& C : Cases) {
    RunResult R = Ramble(C.Args, C.Cwd, C.Env);
    EXPECT_EQ(R.Status, C.Status) << C.Name;
    EXPECT_EQ(R.Out, C.Out) << C.Name;
    EXPECT_EQ(R.Err, C.Err) << C.Name;
  }
}

}  // namespace
