// Bad input and faults: permissions, closed streams, interrupts, very large
// and very deep trees, odd names, odd COMSPEC values and huge arguments.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

using Faults = CliTest;
using Dirs = std::vector<std::string>;

// Found out when the folder is entered, before its command is echoed: for a
// folder of someone else, and for one of the user's own.
TEST_F(Faults, AFolderThatCannotBeEnteredStopsTheRun) {
  MakeDirs({"S/A", "S/B/inner", "T/A", "T/B/inner"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("S/B").c_str(), 0600);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Tree("T/B").c_str(), 65534, 65534), 0);
  }
  chmod(Tree("T/B").c_str(), 0600);
  for (const char* Start : {"S", "T"}) {
    std::remove(LogPath().c_str());
    User = AsUser(*this);
    RunResult R = User.Run(*this, {"-v", "true"}, Tree(Start));
    std::string Top = std::string("C:\\") + Start;
    EXPECT_EQ(R.Status, 1) << Start;
    EXPECT_EQ(R.Out, Top + "->true\n" + Top + "\\A->true\n") << Start;
    EXPECT_EQ(R.Err, "B: Permission denied\n") << Start;
    EXPECT_EQ(LoggedDirs(), (Dirs{Start, std::string(Start) + "/A"})) << Start;
  }
  chmod(Tree("T/B").c_str(), 0755);
}

// A folder of someone else's whose owner may enter it (0700) is no folder
// the user may enter: its mode's owner bits say nothing of the user, so it is
// tried, and it is not echoed before the run stops.
TEST_F(Faults, AnotherUsersPrivateFolderIsNotEchoedBeforeTheRunStops) {
  MakeDirs({"S/A", "S/B/inner"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  if (geteuid() != 0) GTEST_SKIP() << "a folder of someone else's is made by root";
  chmod(Tree("S/B").c_str(), 0700);
  RunResult R = User.Run(*this, {"-v", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "C:\\S->true\nC:\\S\\A->true\n");
  EXPECT_EQ(R.Err, "B: Permission denied\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A"}));
  chmod(Tree("S/B").c_str(), 0755);
}

// Reading a folder is not entering it: one that may be read but not searched
// cannot be a start folder.
TEST_F(Faults, AStartFolderThatCanBeReadButNotEnteredRunsNothing) {
  MakeDirs({"locked/inner"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("locked").c_str(), 0644);
  RunResult R = User.Run(*this, {"-s", "locked", "true"}, Tree());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Can't change to locked\n");
  EXPECT_TRUE(Log().empty());
}

// A drive's root is held without being entered, so whether it may be
// entered is known only when a start is made there: then, not when its
// command finds the process elsewhere and cannot start.
TEST_F(Faults, AStartAtARootThatCannotBeEnteredRunsNothing) {
  MakeDirs({"S"});
  mkdir(DriveD("sub").c_str(), 0755);
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(DriveD().c_str(), 0644);
  for (const char* Start : {"D:", "D:\\", "D:sub"}) {
    RunResult R = User.Run(*this, {"-v", "-s", Start, "true"}, Tree("S"),
                           {{"RAMBLE_DRIVE_D", DriveD()}});
    EXPECT_EQ(R.Status, 1) << Start;
    EXPECT_EQ(R.Out, "") << Start;
    EXPECT_EQ(R.Err, "Can't change to drive D\n") << Start;
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(Faults, AFolderThatCannotBeListedIsALeaf) {
  MakeDirs({"S/A/hidden-by-mode", "S/B"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("S/A").c_str(), 0311);
  RunResult R = User.Run(*this, {"-l", "-d5", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Err.find("First: err=5, name=*.*\n"), std::string::npos) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/A", "S/B"}));
}

// Its link count says a leaf has nothing to list, but a leaf that cannot be
// read gives no listing at all, and the trace says so.
TEST_F(Faults, ALeafThatCannotBeReadShowsItInTheTrace) {
  MakeDirs({"S/A", "S/B"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("S/A").c_str(), 0311);
  RunResult R = User.Run(*this, {"-l", "-d5", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Err.find("First: err=5, name=*.*\n"), std::string::npos) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/A", "S/B"}));
}

// Its link count alone says a leaf has nothing to list; a leaf whose own
// command took away the right to read it must still show that, as a read
// of it does.
TEST_F(Faults, ALeafItsCommandMadeUnreadableShowsItInTheTrace) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/flag", "");
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Tree("S/A").c_str(), 65534, 65534), 0);
  }
  RunResult R = User.Run(*this, {"-d5", "-e", "flag", "chmod 311 ."}, Tree("S"));
  chmod(Tree("S/A").c_str(), 0755);
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Err.find("First: err=5, name=*.*\n"), std::string::npos) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"S/A"});
}

// A command may take away the right to enter a folder the walk holds; going
// back to it then fails as a change of directory to it does.
TEST_F(Faults, AFolderACommandMadeUnenterableCannotBeGoneBackTo) {
  MakeDirs({"V/a", "V/b", "W"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Tree("V").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(Tree("W").c_str(), 65534, 65534), 0);
  }
  RunResult R = User.Run(*this, {"case $(pwd) in */a) chmod 600 ..;; esac"}, Tree("V"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "C:\\V: Permission denied\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"V", "V/a"}));
  // the initial folder, which the return goes back to
  R = User.Run(*this, {"-n", "chmod 600 ."}, Tree("W"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "C:\\W: Permission denied\n");
  chmod(Tree("V").c_str(), 0755);
  chmod(Tree("W").c_str(), 0755);
}

// A command that takes rights away from its own folder: with and without
// /proc, a folder that can no longer be read is a leaf and the walk goes on;
// one that can be read but no longer searched is listed, and going back to
// it to enter a subfolder stops the run.
TEST_F(Faults, AFolderWhoseCommandTookItsRightsAwayIsListedAsItNowAllows) {
  MakeDirs({"S/a/b", "S/a/c", "S/d"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  if (geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + Tree("S") + "'").c_str()), 0);
  }
  struct Case {
    const char* Mode;
    int Status;
    const char* Err;
    Dirs Ran;
  };
  const Case Cases[] = {
      {"000", 0, "", {"S", "S/a", "S/d"}},
      {"300", 0, "", {"S", "S/a", "S/d"}},
      {"600", 1, "C:\\S\\a: Permission denied\n", {"S", "S/a"}},
      {"400", 1, "C:\\S\\a: Permission denied\n", {"S", "S/a"}},
  };
  std::string NoProc = User.NoRunWithoutProc(*this);
  for (bool WithProc : {true, false}) {
    if (!WithProc && !NoProc.empty()) {
      std::printf("without /proc not tried: %s\n", NoProc.c_str());
      continue;
    }
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Mode) + (WithProc ? " with /proc" : " without /proc"));
      chmod(Tree("S/a").c_str(), 0755);
      std::remove(LogPath().c_str());
      User = AsUser(*this);
      std::vector<std::string> Args{"case $(pwd) in */a) chmod " + std::string(C.Mode) + " .;; esac"};
      RunResult R = WithProc ? User.Run(*this, Args, Tree("S")) : User.RunWithoutProc(*this, Args, Tree("S"));
      EXPECT_EQ(R.Status, C.Status);
      EXPECT_EQ(R.Err, C.Err);
      EXPECT_EQ(LoggedDirs(), C.Ran);
    }
  }
  chmod(Tree("S/a").c_str(), 0755);
}

// Without /proc a user other than root opens a check file's name again, and
// reads it only when it is the very file looked at: a link to a file with
// the rule, swapped in after the look (by the stand-in), is never read.
TEST_F(Faults, WithoutProcAFileSwappedInAfterTheLookIsNeverRead) {
  MakeDirs({"S/A"});
  WriteFile("S/A/Makefile", "other:\n");
  WriteFile("decoy", "all:\n");
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  if (std::string Why = User.NoRunWithoutProc(*this); !Why.empty()) GTEST_SKIP() << Why;
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + Tree("S") + "'").c_str()), 0);
  // the build folder may be closed to the user
  std::string Shim = Base + "/interpose.so";
  std::filesystem::copy_file(INTERPOSE_LIB, Shim, std::filesystem::copy_options::overwrite_existing);
  RunResult R = User.RunWithoutProc(*this, {"-m", "all", "true"}, Tree("S"),
                                    {{"LD_PRELOAD", Shim}, {"RAMBLE_SHIM_SWAP", "Makefile:" + Tree("decoy")}});
  struct stat St;
  ASSERT_EQ(lstat(Tree("S/A/Makefile").c_str(), &St), 0);
  ASSERT_TRUE(S_ISLNK(St.st_mode)) << "the link was never swapped in";
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_TRUE(Log().empty()) << "the file swapped in was read";
}

// Installed set-group-id, the program asks whether the file of -e may be
// read with its effective ids: a file only its group may read counts.
TEST_F(Faults, SetGroupIdTheFileOfEIsReadAsItsGroup) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer cannot look into a process set-group-id";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "a program set-group-id to another group is made by root";
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/flag", "");
  WriteFile("S/B/flag", "");
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  struct statvfs Fs;
  if (statvfs(Base.c_str(), &Fs) != 0 || (Fs.f_flag & ST_NOSUID))
    GTEST_SKIP() << "set-group-id has no effect where the tests run";
  constexpr gid_t Group = 4242;
  ASSERT_EQ(chown(Tree("S/A/flag").c_str(), 0, Group), 0);
  ASSERT_EQ(chmod(Tree("S/A/flag").c_str(), 0040), 0);
  ASSERT_EQ(chmod(Tree("S/B/flag").c_str(), 0040), 0);
  std::string Program = Base + "/ramble";
  ASSERT_EQ(chown(Program.c_str(), 0, Group), 0);
  ASSERT_EQ(chmod(Program.c_str(), 02755), 0);
  RunResult R = User.Run(*this, {"-e", "flag", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"S/A"});
}

// A working folder that may be read but not entered, or that lies below one
// that may not be searched, still has its path: its first command runs there,
// and the first change of directory through it fails as it would.
TEST_F(Faults, AWorkingFolderThatCannotBeEnteredAgainRunsItsFirstCommand) {
  MakeDirs({"W/x", "A/W"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("W").c_str(), 0644);
  chmod(Tree("A").c_str(), 0600);
  RunResult R = User.Run(*this, {"true"}, Tree("W"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "C:\\W: Permission denied\n");
  EXPECT_EQ(LoggedDirs(), Dirs{"W"});
  std::remove(LogPath().c_str());
  User = AsUser(*this);
  R = User.Run(*this, {"-n", "true"}, Tree("A/W"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "C:\\A\\W: Permission denied\n");
  EXPECT_EQ(LoggedDirs(), Dirs{"A/W"});
  chmod(Tree("W").c_str(), 0755);
  chmod(Tree("A").c_str(), 0755);
}

// A file system whose listings give no entry types (ext2 without its
// filetype feature): a folder its own command made unenterable is still
// found out when the walk goes back to it for its subfolder.
TEST_F(Faults, WithoutEntryTypesAFolderMadeUnenterableStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  std::string Image = Base + "/ext2.img", Mount = Base + "/ext2";
  mkdir(Mount.c_str(), 0755);
  chmod(Base.c_str(), 0755);
  std::string Program = Base + "/ramble", Recorder = Base + "/recorder";
  std::filesystem::copy_file(RAMBLE_EXE, Program);
  std::filesystem::copy_file(RECORDER_EXE, Recorder);
  if (FILE* F = fopen(LogPath().c_str(), "a")) fclose(F);
  chmod(LogPath().c_str(), 0666);
  std::string Script = "PATH=/usr/sbin:/sbin:$PATH; truncate -s 8M '" + Image + "' && mkfs.ext2 -q -F -O ^filetype '" +
                       Image + "' && mount -o loop '" + Image + "' '" + Mount + "' && mkdir -p '" + Mount +
                       "/S/a/a1' '" + Mount + "/S/b' && chown -R 65534:65534 '" + Mount + "/S' && cd '" + Mount +
                       "/S' || exit 99";
  RunResult R = RunInMountNamespace(
      Script,
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", Program,
       "case $(pwd) in */a) chmod u-x .;; esac"},
      Base,
      {{"RAMBLE_DRIVE_C", Mount}, {"COMSPEC", Recorder}, {"RAMBLE_TEST_LOG", LogPath()}});
  if (R.Status == 99) GTEST_SKIP() << "no ext2 image can be mounted here: " << R.Err;
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "C:\\S\\a: Permission denied\n");
  std::vector<std::string> Ran;
  for (const auto& Rec : Log()) Ran.push_back(Rec.Dir.substr(Mount.size()));
  EXPECT_EQ(Ran, (Dirs{"/S", "/S/a"}));
}

TEST_F(Faults, ACheckFileThatCannotBeReadDoesNotQualify) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/Makefile", "all:\n");
  WriteFile("S/B/Makefile", "all:\n");
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("S/A/Makefile").c_str(), 0);
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"-m", "all", "true"}, {"-e", "Makefile", "true"}}) {
    std::remove(LogPath().c_str());
    User = AsUser(*this);
    RunResult R = User.Run(*this, Args, Tree("S"));
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(LoggedDirs(), Dirs{"S/B"}) << Args[0];
  }
}

TEST_F(Faults, ClosedOrBrokenStandardOutput) {
  MakeDirs({"a", "b", "c"});
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"RAMBLE_PROGRAM", RAMBLE_EXE}};
  // -o cannot join standard error to an output that is not there, so the
  // reason still shows; there the echo is written a line at a time
  RunResult R;
  for (std::string Switches : {"-v -d", "-o -v -d"}) {
    R = RunProgram("/bin/sh", {"-c", "\"$RAMBLE_PROGRAM\" " + Switches + " true >&-; echo status $?"},
                   Tree(), Env, 30);
    EXPECT_EQ(R.Out, "status 1\n") << Switches;
    EXPECT_EQ(R.Err, "write error: Bad file descriptor\n") << Switches;
  }

  std::string Many;
  for (int I = 0; I < 200; ++I) MakeDirs({"many/d" + std::to_string(I)});
  R = RunProgram("/bin/sh", {"-c", "\"$RAMBLE_PROGRAM\" -v e 2>/dev/null | head -n 1"},
                 Tree("many"), Env, 30);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "C:\\many->e\n");
}

// A standard handle that came closed is /dev/null for the commands, opened
// the wrong way round, so that whatever uses it still fails as it would.
TEST_F(Faults, ClosedStandardHandlesAreTheNullDeviceTheWrongWayRound) {
  MakeDirs({"S"});
  std::string Out = Base + "/seen";
  std::string Command = "L=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                        "echo \"$L\" >> \"$SEEN\"; "
                        "cat 2>/dev/null; echo in $? >> \"$SEEN\"; "
                        "/bin/echo x 2>/dev/null; echo out $? >> \"$SEEN\"; "
                        "/bin/echo x >&2; echo err $? >> \"$SEEN\"";
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"RAMBLE_PROGRAM", RAMBLE_EXE}, {"SEEN", Out}};
  RunResult R = RunProgram("/bin/sh", {"-c", "\"$RAMBLE_PROGRAM\" -n \"$0\" <&- >&- 2>&-; echo $?", Command},
                           Tree("S"), Env, 30);
  EXPECT_EQ(R.Out, "0\n");
  EXPECT_EQ(ReadAll(Out), "/dev/null\n/dev/null\n/dev/null\nin 1\nout 1\nerr 1\n");
}

TEST_F(Faults, AnInterruptEndsTheWholeRun) {
  MakeDirs({"a", "b", "c"});
  std::string Marks = Base + "/marks";
  std::string Command = "echo x >> " + Marks + "; sleep 30";
  pid_t Child = fork();
  if (Child == 0) {
    setpgid(0, 0);
    // Ignored where the cases were started in the background.
    signal(SIGINT, SIG_DFL);
    setenv("RAMBLE_DRIVE_C", Tree().c_str(), 1);
    unsetenv("COMSPEC");
    if (chdir(Tree().c_str()) != 0) _exit(126);
    execl(RAMBLE_EXE, RAMBLE_EXE, Command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(Child, 0);
  setpgid(Child, Child);
  for (int I = 0; I < 2000 && ReadAll(Marks).empty(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(ReadAll(Marks), "x\n") << "the first command never started";
  kill(-Child, SIGINT);
  int Status = 0;
  pid_t Done = 0;
  for (int I = 0; I < 1000 && (Done = waitpid(Child, &Status, WNOHANG)) == 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (Done == 0) {
    kill(-Child, SIGKILL);
    waitpid(Child, &Status, 0);
    FAIL() << "ramble went on after the interrupt";
  }
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadAll(Marks), "x\n") << "no further command started";
}

TEST_F(Faults, MoreThan65535FoldersWrapTheTotal) {
  // four levels of 16 below the start: 69 905 folders in all
  std::vector<std::string> Level{""};
  for (int Depth = 0; Depth < 4; ++Depth) {
    std::vector<std::string> Next;
    for (const auto& Parent : Level)
      for (char C = 'a'; C < 'a' + 16; ++C) {
        std::string Rel = Parent.empty() ? std::string(1, C) : Parent + "/" + C;
        ASSERT_EQ(mkdir(Tree(Rel).c_str(), 0755), 0);
        Next.push_back(Rel);
      }
    Level = std::move(Next);
  }
  RunResult R = Ramble({"-d", "-e", "NoSuchFile", "x"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "debug=1\nTotal 4369\n");
}

TEST_F(Faults, A120LevelTreeIsWalked) {
  std::string Rel = "S";
  for (int I = 0; I < 120; ++I) Rel += "/x";
  MakeDirs({Rel});
  RunResult R = Ramble({"-l", "-v", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::string Path = "C:\\S";
  for (int I = 0; I < 120; ++I) Path += "\\x";
  EXPECT_EQ(R.Out, Path + "->true\n");
}

TEST_F(Faults, OddNamesArePassedThroughWhole) {
  const Dirs Names{"a b", "q'uote", "d\"q", "new\nline", "caf\xc3\xa9", "\xff\xfe", "$(x)"};
  for (const auto& N : Names) MakeDirs({"S/" + N});
  RunResult R = Ramble({"-v", "true"}, "S");
  EXPECT_EQ(R.Status, 0);
  Dirs Want{"S"};
  for (const auto& N : Names) Want.push_back("S/" + N);
  std::sort(Want.begin() + 1, Want.end());
  EXPECT_EQ(LoggedDirs(), Want);
  for (const auto& N : Names) EXPECT_NE(R.Out.find("C:\\S\\" + N + "->true\n"), std::string::npos) << N;
}

TEST_F(Faults, OnlyAnAbsoluteComspecNamingAFileIsRun) {
  MakeDirs({"S", "S/bin"});
  // a file planted in the walked folder must never stand in for the interpreter
  std::string Planted = "#!/bin/sh\necho planted >> " + Base + "/planted\n";
  WriteFile("S/evil", Planted);
  chmod(Tree("S/evil").c_str(), 0755);
  const std::string Values[] = {Base + "/missing", Tree("S/bin"), "evil", "./evil", "S/evil"};
  for (const auto& Value : Values) {
    RunResult R = Ramble({"-n", "echo via sh"}, "S", {{"COMSPEC", Value}});
    EXPECT_EQ(R.Status, 0) << Value;
    EXPECT_EQ(R.Out, "via sh\n") << Value;
  }
  EXPECT_EQ(ReadAll(Base + "/planted"), "");
  EXPECT_TRUE(Log().empty());
}

TEST_F(Faults, AnInterpreterThatCannotStartStopsTheWalk) {
  MakeDirs({"S/a", "S/b"});
  // a file that may not be run, and one no loader knows
  WriteFile("S/a/plain", "echo ran\n");
  WriteFile("S/a/unknown", std::string(64, '\x7f'));
  chmod(Tree("S/a/unknown").c_str(), 0755);
  const std::pair<std::string, int> Cases[] = {{"S/a/plain", EACCES}, {"S/a/unknown", ENOEXEC}};
  for (const auto& [Rel, Error] : Cases) {
    RunResult R = Ramble({"-v", "echo ran"}, "S", {{"COMSPEC", Tree(Rel)}});
    EXPECT_EQ(R.Status, 1) << Rel;
    EXPECT_EQ(R.Out, "C:\\S->echo ran\n") << Rel;
    EXPECT_EQ(R.Err, "Shell for C:\\S not started: " + std::string(std::strerror(Error)) +
                         "; aborting ramble\n")
        << Rel;
  }
}

// Where no process is to be had for the interpreter, the walk stops there as
// where it cannot start, the echo of -v before it standing.
TEST_F(Faults, NoProcessForTheInterpreterStopsTheWalk) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "a limit on processes binds only a user that is not root, made by setpriv";
  MakeDirs({"S/a"});
  // The build folder may be closed to that user: the program is copied.
  const std::string Program = Base + "/ramble";
  std::filesystem::copy_file(RAMBLE_EXE, Program);
  std::system(("chmod -R a+rwX '" + Base + "'").c_str());
  // A user of its own, whose one process is ramble; no helper threads, nor
  // the leak check of a sanitizer build, which needs a process at the end.
  std::string Id = std::to_string(300000 + getpid() % 100000);
  RunResult R = RunProgram("/usr/bin/setpriv",
                           {"--reuid=" + Id, "--regid=" + Id, "--clear-groups", "bash", "-c",
                            "ulimit -u 1 && exec \"$0\" -v 'echo %p'", Program},
                           Tree("S"),
                           RambleEnv({{"COMSPEC", ""}, {"RAMBLE_READ_AHEAD", "never"},
                                      {"ASAN_OPTIONS", "detect_leaks=0"}}));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "C:\\S->echo \\S\n");
  EXPECT_EQ(R.Err, "Shell for C:\\S not started: " + std::string(std::strerror(EAGAIN)) +
                       "; aborting ramble\n");
}

TEST_F(Faults, HugeArgumentsAreRefusedWhole) {
  RunResult R = Ramble({"echo", std::string(100000, 'x')});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command is longer than 255 characters; aborting ramble\n");

  std::vector<std::string> ManyWords(5000, "x");
  R = Ramble(ManyWords);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command is longer than 255 characters; aborting ramble\n");

  std::string LongStart(100000, 'd');
  R = Ramble({"-n", "-s", LongStart, "true"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Can't change to " + LongStart + "\n");

  R = Ramble({"-n", "-e", std::string(100000, 'f'), "true"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  R = Ramble({"-n", "-m", std::string(100000, 'r'), "true"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
