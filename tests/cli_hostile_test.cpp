// What a hostile tree, a careless parent process or a full disk can do to a
// run: folders swapped mid-walk, devices and pipes as check files, ignored
// signals, lost output, memory running out.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using Hostile = CliTest;
using Dirs = std::vector<std::string>;

// The command in C:\T\...\x changes the tree; a folder it replaced, moved or
// renamed must never be walked into again by its path text, and the
// decoy folder outside the tree, which a followed link would reach, must
// never see a command.
TEST_F(Hostile, AFolderOnTheWayChangedByACommandStopsTheRun) {
  struct Case {
    const char* Name;
    std::string Change;  // run in T/a/b/x, the first of x and y
    std::string Err;
  };
  const std::string Decoy = DriveD("decoy");
  // The walk names the folder it went back to, the parent of x's sibling y.
  const Case Cases[] = {
      {"parent swapped for a link", "mv ../../b ../../b.old && ln -s " + Decoy + " ../../b",
       "C:\\T\\a\\b: Not a directory\n"},
      {"grandparent swapped for a link",
       "mv ../../../a ../../../a.old && ln -s " + Decoy + " ../../../a",
       "C:\\T\\a\\b: Not a directory\n"},
      {"parent replaced by another folder", "mv ../../b ../../b.old && mkdir -p ../../b/y",
       "C:\\T\\a\\b: No such file or directory\n"},
      {"parent replaced by a file", "mv ../../b ../../b.old && touch ../../b",
       "C:\\T\\a\\b: Not a directory\n"},
      {"grandparent only renamed", "mv ../../../a ../../../renamed",
       "C:\\T\\a\\b: No such file or directory\n"},
      // the start folder itself, which -s names as typed from beside the tree
      {"start folder swapped for a link",
       "mv ../../../../T ../../../../T.old && ln -s " + Decoy + " ../../../../T",
       "C:\\T\\a\\b: Not a directory\n"},
      {"start folder renamed, a link to it in its place",
       "mv ../../../../T ../../../../T.old && ln -s T.old ../../../../T",
       "C:\\T\\a\\b: Not a directory\n"},
      {"drive's root renamed, a link to it in its place",
       "mv ../../../../../tree ../../../../../tree.old && ln -s tree.old ../../../../../tree",
       "C:\\T\\a\\b: Not a directory\n"},
  };
  // Started in the tree, and beside it, where the walk's way back to the
  // initial folder leaves the tree's folders behind at every level.
  const std::pair<std::string, std::vector<std::string>> Starts[] = {{"T", {}},
                                                                     {"W", {"-s", "..\\T"}}};
  for (const auto& C : Cases) {
    for (const auto& [Cwd, Switches] : Starts) {
      SCOPED_TRACE(std::string(C.Name) + " from " + Cwd);
      std::system(("cd '" + Base + "' && { [ ! -L tree ] || { rm tree && mv tree.old tree; }; } && " +
                   "rm -rf tree/T tree/T.old '" + Decoy + "' log")
                      .c_str());
      MakeDirs({"T/a/b/x", "T/a/b/y", "T/a/z", "W"});
      mkdir(Decoy.c_str(), 0755);
      mkdir((Decoy + "/y").c_str(), 0755);
      mkdir((Decoy + "/b").c_str(), 0755);
      mkdir((Decoy + "/z").c_str(), 0755);
      std::vector<std::string> Args = Switches;
      Args.push_back("case $(pwd) in */b/x) " + C.Change + ";; esac");
      RunResult R = Ramble(Args, Cwd);
      EXPECT_EQ(R.Status, 1);
      EXPECT_EQ(R.Err, C.Err);
      EXPECT_EQ(LoggedDirs(), (Dirs{"T", "T/a", "T/a/b", "T/a/b/x"}));
    }
  }
}

TEST_F(Hostile, AFolderOnlyRenamedByACommandIsNotTrustedEither) {
  // The listing comes from the folder itself, wherever it went; entering
  // what it lists goes by the path text, which names nothing now.
  MakeDirs({"S/A/A1", "S/B"});
  RunResult R = Ramble({"case $(pwd) in */A) mv ../A ../A2;; esac"}, "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "C:\\S\\A: No such file or directory\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A"}));
}

TEST_F(Hostile, WhatACommandDoesToItsOwnFolderIsSeenByItsListing) {
  MakeDirs({"S/A", "S/B", "S/C"});
  // a leaf that gains a subfolder is listed as it is now, not as it was entered
  RunResult R = Ramble({"case $(pwd) in */A) mkdir new;; */B) rm -r \"$PWD\";; esac"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/A/new", "S/B", "S/C"}));
}

TEST_F(Hostile, AChangeToAFolderHeldAlreadyRunsTheCommandThere) {
  // ".." and the start folder's own drive letter name folders held since
  // the start; the command must still run in them, not where the last
  // folder was entered.
  MakeDirs({"W/X/Y", "S/ab", "S/abc"});
  Ramble({"-n", "-s", "..", "true"}, "W/X");
  Ramble({"-n", "-s", "C:\\W", "true"}, "W/X/Y");
  Ramble({"-n", "-s", "Y\\..", "true"}, "W/X");
  // a folder held whose name begins the name of another is not that one
  Ramble({"-n", "-s", "..\\abc", "true"}, "S/ab");
  EXPECT_EQ(LoggedDirs(), (Dirs{"W", "W", "W/X", "S/abc"}));
}

// The folder the walk goes back to is found again by its path, and must be
// the very one held; a folder on the way is whatever its name leads to then,
// as for a change of directory. So here, where the command moves b into a
// new a, the walk goes on in b, also below a link the user typed.
TEST_F(Hostile, OnlyTheFolderGoneBackToMustBeTheOneHeld) {
  const std::pair<std::string, std::vector<std::string>> Starts[] = {{"T", {}}, {"", {"-s", "L"}}};
  for (const auto& [Cwd, Switches] : Starts) {
    SCOPED_TRACE(Switches.empty() ? "started in T" : "started through a link to T");
    std::system(("cd '" + Tree() + "' && rm -rf T L && rm -f '" + LogPath() + "'").c_str());
    MakeDirs({"T/a/b/x", "T/a/b/y", "T/c"});
    MakeLink("L", Tree("T"));
    std::string T = Tree("T");
    std::vector<std::string> Args = Switches;
    Args.push_back("case $(pwd) in */b/x) cd '" + T + "' && mv a a.old && mkdir a && mv a.old/b a/b;; esac");
    RunResult R = Ramble(Args, Cwd);
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(LoggedDirs(), (Dirs{"T", "T/a", "T/a/b", "T/a/b/x", "T/a/b/y", "T/c"}));
  }
}

// Below a link the user typed, each folder is found by its name, the link's
// own followed and no other: one replaced by another folder is found out as
// anywhere else, and one replaced by a link, even to the very folder moved
// aside, stops the run too.
TEST_F(Hostile, BelowATypedLinkAFolderReplacedByACommandStopsTheRun) {
  const std::pair<const char*, const char*> Cases[] = {
      {"mkdir -p a/y", "C:\\lnk\\a: No such file or directory\n"},
      {"ln -s a.old a", "C:\\lnk\\a: Not a directory\n"},
  };
  for (const auto& [Replace, Err] : Cases) {
    SCOPED_TRACE(Replace);
    std::system(("rm -rf '" + Tree("real") + "' '" + Tree("lnk") + "' '" + LogPath() + "'").c_str());
    MakeDirs({"real/a/x", "real/a/y"});
    MakeLink("lnk", Tree("real"));
    RunResult R = Ramble({"-s", "lnk", "case $(pwd) in */a/x) cd '" + Tree("real") + "' && mv a a.old && " +
                                           Replace + ";; esac"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, Err);
    EXPECT_EQ(LoggedDirs(), (Dirs{"real", "real/a", "real/a/x"}));
  }
}

// A folder typed below a typed link was reached through a link as well: after
// a command it is found again name by name, and the walk goes on below it.
TEST_F(Hostile, AFolderTypedBelowATypedLinkIsWalkedWhole) {
  MakeDirs({"real/sub/x/x1", "real/sub/y"});
  MakeLink("lnk", Tree("real"));
  RunResult R = Ramble({"-s", "lnk\\sub", "true"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"real/sub", "real/sub/x", "real/sub/x/x1", "real/sub/y"}));
}

TEST_F(Hostile, OnlyARegularFileIsACheckFile) {
  MakeDirs({"S/dev", "S/proc", "S/sys", "S/fifo", "S/sock", "S/dir", "S/file", "S/tofile"});
  // an endless device, which a reader would never see the end of
  MakeLink("S/dev/Makefile", "/dev/zero");
  // a kernel file that passes for a regular one, hundreds of gigabytes long
  MakeLink("S/proc/Makefile", "/proc/self/pagemap");
  // one of sysfs, the kind of file system whose files may act when read
  for (const char* Kernel : {"/sys/kernel/uevent_seqnum", "/sys/devices/system/cpu/online",
                             "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    struct stat St;
    if (stat(Kernel, &St) == 0 && S_ISREG(St.st_mode) && access(Kernel, R_OK) == 0) {
      MakeLink("S/sys/Makefile", Kernel);
      break;
    }
  }
  ASSERT_EQ(mkfifo(Tree("S/fifo/Makefile").c_str(), 0644), 0);
  int Sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  std::string SockPath = Tree("S/sock/Makefile");
  ASSERT_LT(SockPath.size(), sizeof Addr.sun_path);
  std::strcpy(Addr.sun_path, SockPath.c_str());
  ASSERT_EQ(bind(Sock, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
  MakeDirs({"S/dir/Makefile"});
  WriteFile("S/file/Makefile", "all:\n");
  WriteFile("S/tofile/target", "all:\n");
  MakeLink("S/tofile/Makefile", "target");
  // File-exists mode opens nothing, so a kernel file is a file like any other.
  Dirs Kernel{"S/file", "S/proc"};
  if (access(Tree("S/sys/Makefile").c_str(), F_OK) == 0) Kernel.push_back("S/sys");
  Kernel.push_back("S/tofile");
  const std::pair<std::vector<std::string>, Dirs> Runs[] = {
      {{"-m", "all", "true"}, {"S/file", "S/tofile"}}, {{"-e", "Makefile", "true"}, Kernel}};
  for (const auto& [Args, Ran] : Runs) {
    std::remove(LogPath().c_str());
    RunResult R = Ramble(Args, "S");
    EXPECT_EQ(R.Status, 0) << Args[0];
    EXPECT_EQ(R.Err, "") << Args[0];
    EXPECT_EQ(LoggedDirs(), Ran) << Args[0];
  }
  close(Sock);
}

// A file of the kernel's counts for file-exists mode like any other: every
// control group's folder has its list of processes.
TEST_F(Hostile, ControlGroupsAreFoundByTheirListsOfProcesses) {
  struct stat St;
  if (stat("/sys/fs/cgroup", &St) != 0) GTEST_SKIP() << "no /sys/fs/cgroup here";
  RunResult R = RunProgram(RAMBLE_EXE, {"-s", "/sys/fs/cgroup", "-e", "cgroup.procs", "true"}, Base,
                           {{"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}});
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::vector<Record> Ran = Log();
  EXPECT_FALSE(Ran.empty());
  for (const auto& Rec : Ran) EXPECT_EQ(access((Rec.Dir + "/cgroup.procs").c_str(), R_OK), 0) << Rec.Dir;
}

// File-exists mode tells whether the file may be read without opening it.
TEST_F(Hostile, FileExistsModeOpensNothing) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/flag", "");
  int Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  ASSERT_GE(inotify_add_watch(Watch, Tree("S/A/flag").c_str(), IN_OPEN | IN_ACCESS), 0);
  RunResult R = Ramble({"-e", "flag", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"S/A"});
  char Events[4096];
  EXPECT_LT(read(Watch, Events, sizeof Events), 0) << "the file was opened";
  close(Watch);
}

// A hole of a sparse file takes no room and reads as zeros: a makefile of
// 64 GiB made of one would have the check read for minutes. The rule is still
// found where a reader of the whole file finds it, also in a line that runs
// through the hole, where only a rule at the start of a 255-character piece
// counts.
TEST_F(Hostile, AHoleInACheckFileIsPassedOver) {
  // After the hole, at the start of a block and of a piece of the first line.
  constexpr off_t Unit = off_t{255} << 16;
  constexpr off_t End = (off_t{64} << 30) / Unit * Unit;
  struct Case {
    const char* Dir;
    std::string Start;
    off_t At;
    const char* Text;
  };
  // Text that stands inside a piece before a hole must stay there: were the
  // first piece of zeros taken from what the stream's buffer held before,
  // the one at 223 would start a piece behind a buffer of 8192 bytes, the
  // one at 239 behind one of 4096, the one at 254 behind one of 65536.
  const std::string Decoys = std::string(223, 'x') + "clean:" + std::string(10, 'x') + "clean:" +
                             std::string(9, 'x') + "clean:";
  const Case Cases[] = {
      {"S/aligned", "x", End, "clean:\n"},      // starts a piece of the long line
      {"S/shifted", "x", End + 1, "clean:\n"},  // inside a piece
      {"S/line", "x", End, "\nclean:\n"},      // a line of its own
      {"S/none", "x\n", End, "other:\n"},
      {"S/tail", "x\n", End, nullptr},  // nothing after the hole
      {"S/decoys", Decoys, off_t{1} << 30, "\nother:\n"},
  };
  for (const Case& C : Cases) {
    MakeDirs({C.Dir});
    std::string Path = Tree(std::string(C.Dir) + "/Makefile");
    int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(Fd, 0);
    bool Written = write(Fd, C.Start.data(), C.Start.size()) > 0 &&
                   (C.Text ? pwrite(Fd, C.Text, std::strlen(C.Text), C.At) > 0
                           : ftruncate(Fd, C.At) == 0);
    struct stat St;
    bool Sparse = Written && fstat(Fd, &St) == 0 && St.st_blocks * 512 < St.st_size;
    close(Fd);
    if (!Sparse) GTEST_SKIP() << "no sparse file of 64 GiB can be made here";
  }
  RunResult R = RunProgram(RAMBLE_EXE, {"-m", "clean", "true"}, Tree("S"),
                           {{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE},
                            {"RAMBLE_TEST_LOG", LogPath()}},
                           20);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/aligned", "S/line"}));
}

// Where the file system cannot tell where a file's holes are (FUSE; here
// the stand-in), a hole is read as zeros, and a megabyte of zeros in a row
// ends the search: the rule after a long hole is not found there, the one
// after a short hole is. ramfs tells no holes either, but holds no page of
// one, which tells them: both rules are found, and reading makes no page.
TEST_F(Hostile, AHoleNoFileSystemTellsEndsTheSearchAfterAMegabyte) {
  auto Make = [](const std::string& Path, off_t Hole) {
    return "printf 'x:\\n' > '" + Path + "' && truncate -s " + std::to_string(Hole) + " '" + Path +
           "' && printf '\\nall:\\n' >> '" + Path + "'";
  };
  const off_t Long = off_t{8} << 20, Short = off_t{1} << 19;
  // a quarter of a megabyte either side of the limit
  const off_t Over = (off_t{5} << 18) - 3, Under = (off_t{3} << 18) - 3;
  MakeDirs({"R", "T/long", "T/short", "T/over", "T/under"});
  ASSERT_EQ(std::system((Make(Tree("T/long/Makefile"), Long) + " && " +
                         Make(Tree("T/short/Makefile"), Short) + " && " +
                         Make(Tree("T/over/Makefile"), Over) + " && " +
                         Make(Tree("T/under/Makefile"), Under))
                            .c_str()),
            0);
  RunResult R = RambleIn(Tree("T"), {"-m", "all", "true"},
                         Interposed(*this, {{"RAMBLE_SHIM_NOHOLES", "1"}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"T/short", "T/under"}));
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  if (access("/usr/bin/fincore", X_OK) != 0) GTEST_SKIP() << "fincore (util-linux) is needed";
  std::remove(LogPath().c_str());
  std::string Script = "mount -t ramfs none '" + Tree("R") + "' && mkdir '" + Tree("R/long") +
                       "' '" + Tree("R/short") + "' && " + Make(Tree("R/long/Makefile"), Long) +
                       " && " + Make(Tree("R/short/Makefile"), Short) + " && cd '" + Tree("R") + "'";
  // the pages ramfs holds of the long one, after the run
  std::string Run = "\"$0\" -m all true; fincore -b -n -o RES long/Makefile > '" + Base + "/held'";
  R = RunInMountNamespace(Script, {"/bin/sh", "-c", Run, RAMBLE_EXE}, Tree(), RambleEnv(), 20);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"R/long", "R/short"}));
  // what was written, and the page of the hole before the rule, where
  // reading starts again
  EXPECT_LE(std::stol(ReadAll(Base + "/held")), 16384);
}

// A check file its owner makes grow by a hole of terabytes while the walk
// reads it: what it had is read, the hole passed over, and the walk goes on.
TEST_F(Hostile, ACheckFileThatGrowsAHoleWhileReadIsPassedOver) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/Makefile", "other:\n");
  WriteFile("S/B/Makefile", "all:\n");
  RunResult R = RunProgram(RAMBLE_EXE, {"-m", "all", "true"}, Tree("S"),
                           Interposed(*this, {{"RAMBLE_SHIM_GROW", "Makefile"}}), 20);
  struct stat St;
  ASSERT_EQ(stat(Tree("S/A/Makefile").c_str(), &St), 0);
  if (St.st_size != off_t{1} << 43) GTEST_SKIP() << "no file of 8 TiB can be made here";
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"S/B"});
}

// The read-ahead of cold trees, forced on from the first folder: its helper
// threads open nothing but folders, one name below a folder open, without
// following a link, and read none of the walk's handles; they do nothing
// while a command runs; and the walk is the one it is without them.
TEST_F(Hostile, TheReadAheadOpensOnlyFoldersAndRestsWhileACommandRuns) {
#ifndef RAMBLE_READ_AHEAD_SWITCH
  GTEST_SKIP() << "a build without the read-ahead's switch for tests";
#endif
  std::vector<std::string> Folders;
  for (int A = 0; A < 6; ++A)
    for (int B = 0; B < 6; ++B)
      for (int C = 0; C < 6; ++C)
        Folders.push_back("S/" + std::to_string(A) + "/" + std::to_string(B) + "/" + std::to_string(C));
  MakeDirs(Folders);
  MakeDirs({"S/.hidden/inner", "decoy/inner"});
  MakeLink("S/1/link", Tree("decoy"));
  MakeLink("S/2/3/dangling", Tree("nothing"));
  ASSERT_EQ(mkfifo(Tree("S/4/pipe").c_str(), 0644), 0);
  WriteFile("S/5/file", "x\n");
  const std::string Watch = Base + "/helpers";
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"-e", "NoSuchFile", "x"}, std::vector<std::string>{"-v", "true"}}) {
    std::remove(LogPath().c_str());
    RunResult Without = RunProgram(RAMBLE_EXE, Args, Tree("S"),
                                   Interposed(*this, {{"RAMBLE_READ_AHEAD", "never"}}), 60);
    auto Plain = Log();
    std::remove(LogPath().c_str());
    std::remove(Watch.c_str());
    RunResult With = RunProgram(RAMBLE_EXE, Args, Tree("S"),
                                Interposed(*this, {{"RAMBLE_READ_AHEAD", "always"},
                                                   {"RAMBLE_SHIM_HELPERS", Watch}}),
                                60);
    EXPECT_EQ(With.Status, 0) << Args[0] << With.Err;
    EXPECT_EQ(With.Out, Without.Out) << Args[0];
    EXPECT_EQ(With.Err, Without.Err) << Args[0];
    EXPECT_EQ(Log(), Plain) << Args[0];
    std::string Seen = ReadAll(Watch);
    std::string Breaches = Seen.substr(0, Seen.rfind("opened: "));
    EXPECT_EQ(Breaches, "") << Args[0];
    // Without commands the helpers are at work the whole walk.
    if (Args[0] == "-e") {
      EXPECT_NE(Seen.find("opened: "), std::string::npos) << Seen;
    }
  }
}

// A check file that memory cannot be had for is no file without the rule.
TEST_F(Hostile, NoMemoryForACheckFileStopsTheRun) {
  MakeDirs({"S/A"});
  WriteFile("S/A/Makefile", "all:\n");
  RunResult R = RambleIn(Tree("S"), {"-m", "all", "true"}, Interposed(*this, {{"RAMBLE_SHIM_NOCOOKIE", "1"}}));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Out of memory; aborting ramble\n");
  EXPECT_TRUE(Log().empty());
}

// The owner of a check file may hold a lease on it, which makes every other
// open of it wait until the lease is given up or broken, 45 s by default: a
// check must not wait for that, however many such files the tree holds.
TEST_F(Hostile, ALeasedCheckFileDoesNotStallTheWalk) {
  MakeDirs({"S/A"});
  WriteFile("S/A/Makefile", "all:\n");
  // The breaking of the lease is signalled to its holder, here this test.
  struct IgnoreSigio {
    void (*Before)(int) = signal(SIGIO, SIG_IGN);
    ~IgnoreSigio() { signal(SIGIO, Before); }
  } Ignored;
  int Fd = open(Tree("S/A/Makefile").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  if (fcntl(Fd, F_SETLEASE, F_WRLCK) != 0) {
    close(Fd);
    GTEST_SKIP() << "no lease can be taken here: " << std::strerror(errno);
  }
  // file-exists mode opens nothing, so the lease does not come into it
  const std::pair<std::vector<std::string>, Dirs> Runs[] = {{{"-e", "Makefile", "true"}, {"S/A"}},
                                                           {{"-m", "all", "true"}, {}}};
  for (const auto& [Args, Ran] : Runs) {
    std::remove(LogPath().c_str());
    RunResult R = RunProgram(RAMBLE_EXE, Args, Tree("S"),
                             {{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE},
                              {"RAMBLE_TEST_LOG", LogPath()}},
                             20);
    EXPECT_EQ(R.Status, 0) << Args[0];
    EXPECT_EQ(R.Err, "") << Args[0];
    EXPECT_EQ(LoggedDirs(), Ran) << Args[0];
  }
  close(Fd);
}

// A lease is broken only where the file cannot be read without: a read
// lease lets the file be read and stays whole; a write lease cannot, so the
// folder does not count and its holder is told to give it up, as any
// reader's open tells it. File-exists mode, which opens nothing, counts both
// and breaks neither.
TEST_F(Hostile, OnlyAWriteLeaseIsBrokenByAMakefileCheck) {
  MakeDirs({"S/R", "S/W"});
  WriteFile("S/R/Makefile", "all:\n");
  WriteFile("S/W/Makefile", "all:\n");
  struct IgnoreSigio {
    void (*Before)(int) = signal(SIGIO, SIG_IGN);
    ~IgnoreSigio() { signal(SIGIO, Before); }
  } Ignored;
  int Read = open(Tree("S/R/Makefile").c_str(), O_RDONLY | O_CLOEXEC);
  int Write = open(Tree("S/W/Makefile").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Read, 0);
  ASSERT_GE(Write, 0);
  if (fcntl(Read, F_SETLEASE, F_RDLCK) != 0 || fcntl(Write, F_SETLEASE, F_WRLCK) != 0) {
    close(Read);
    close(Write);
    GTEST_SKIP() << "no lease can be taken here: " << std::strerror(errno);
  }
  RunResult R = Ramble({"-e", "Makefile", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/R", "S/W"}));
  EXPECT_EQ(fcntl(Read, F_GETLEASE), F_RDLCK);
  EXPECT_EQ(fcntl(Write, F_GETLEASE), F_WRLCK);
  std::remove(LogPath().c_str());
  R = Ramble({"-m", "all", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), Dirs{"S/R"});
  EXPECT_EQ(fcntl(Read, F_GETLEASE), F_RDLCK) << "the read lease was broken";
  // being broken: what its holder is to give it up for
  EXPECT_EQ(fcntl(Write, F_GETLEASE), F_RDLCK) << "the write lease was not told";
  close(Read);
  close(Write);
}

TEST_F(Hostile, TheCheckFileIsAPathText) {
  MakeDirs({"S/A/sub", "S/B/sub", "S/C"});
  WriteFile("S/A/sub/flag", "");
  WriteFile("S/B/sub/other", "");
  WriteFile("S/rules.mak", "all:\n");
  WriteFile("S/C/rules.mak", "none:\n");
  mkdir(DriveD("sub").c_str(), 0755);
  struct Case {
    std::vector<std::string> Args;
    Dirs Ran;
  };
  const Case Cases[] = {
      {{"-e", "sub\\flag", "true"}, {"S/A"}},
      {{"-e", "sub/flag", "true"}, {"S/A"}},
      {{"-e", "C:sub\\flag", "true"}, {"S/A"}},
      {{"-e", ".\\sub\\..\\sub\\flag", "true"}, {"S/A"}},
      {{"-e", "C:\\S\\A\\sub\\flag", "true"}, {"S", "S/A", "S/A/sub", "S/B", "S/B/sub", "S/C"}},
      {{"-e", "sub", "true"}, {}},
      {{"-M", "..\\rules.mak", "all", "true"}, {"S/A", "S/B", "S/C"}},
      {{"-M", "..\\..\\rules.mak", "all", "true"}, {"S/A/sub", "S/B/sub"}},
      // the other drive's current directory is its root
      {{"-e", "D:dflag", "true"}, {"S", "S/A", "S/A/sub", "S/B", "S/B/sub", "S/C"}},
      {{"-e", "D:sub\\..", "true"}, {}},
  };
  std::ofstream(DriveD("dflag")) << "";
  for (const auto& C : Cases) {
    std::remove(LogPath().c_str());
    RunResult R = Ramble(C.Args, "S");
    EXPECT_EQ(R.Status, 0) << C.Args[1];
    EXPECT_EQ(R.Err, "") << C.Args[1];
    EXPECT_EQ(LoggedDirs(), C.Ran) << C.Args[1];
  }
  // on another drive, relative to that drive's current directory
  WriteFile("S/flag", "");
  Ramble({"-n", "-s", "D:\\sub", "-e", "C:flag", "true"}, "S");
  EXPECT_EQ(LoggedDirs(), Dirs{"#sub"});
}

TEST_F(Hostile, AStartFolderNoPathTextCanNameIsNotReadAsAnother) {
  // each would be read as a\b, or as drive a's b
  MakeDirs({"a\\b", "a:b", "a/b"});
  for (const char* Cwd : {"a\\b", "a:b"}) {
    RunResult R = Ramble({"-d", "true"}, Cwd);
    EXPECT_EQ(R.Status, 1) << Cwd;
    EXPECT_EQ(R.Err, "initial getcwd err 2: No such file or directory\n") << Cwd;
    EXPECT_EQ(R.Out, "Total 0\n") << Cwd;
  }
  EXPECT_TRUE(Log().empty());
}

// Runs the program with Args from perl, which first sets the named signals
// to be ignored, as some daemons and scripts leave them for their children
// (a shell in between would reset some). Output is where Stdout says: "" for
// the test's pipe, "-" for a pipe that nobody reads any more, or a file.
RunResult RunIgnoring(const CliTest& T, const std::string& Signals, const std::string& Stdout,
                      const std::vector<std::string>& Args, const EnvList& Extra = {}) {
  EnvList Env{{"RAMBLE_DRIVE_C", T.Tree()}};
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  std::string Perl = "$SIG{$_} = 'IGNORE' for qw(" + Signals + ");";
  if (Stdout == "-")
    Perl += " pipe(my $r, my $w) or die; close $r; open(STDOUT, '>&', $w) or die;";
  else if (!Stdout.empty())
    Perl += " open(STDOUT, '>', '" + Stdout + "') or die;";
  Perl += " exec {$ARGV[0]} @ARGV or die";
  std::vector<std::string> All{"-e", Perl, RAMBLE_EXE};
  All.insert(All.end(), Args.begin(), Args.end());
  return RunProgram("/usr/bin/perl", All, T.Tree(), Env, 30);
}

TEST_F(Hostile, ExitCodesAreReadWhenTheParentIgnoresSigchld) {
  MakeDirs({"A", "B"});
  RunResult R = RunIgnoring(*this, "CHLD", "", {"-v", "exit 255"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "C:\\->exit 255\n");
  EXPECT_EQ(R.Err, "Shell returned 255; aborting ramble\n");
}

// Nor does a command inherit SIGCHLD ignored, one at a time or in parallel.
// bash keeps the signals ignored that it came with, and tells its own
// (1 for SIGCHLD ignored).
TEST_F(Hostile, CommandsGetSigchldAtItsDefaultWhateverTheParentLeftItAt) {
  MakeDirs({"A"});
  WriteFile("../told", "#!/bin/bash\nwhile read -r Key Mask; do\n"
                       "  [ \"$Key\" = SigIgn: ] && echo $(( (16#$Mask >> 16) & 1 ))\n"
                       "done </proc/self/status\n");
  chmod((Base + "/told").c_str(), 0755);
  for (const char* Jobs : {"--jobs=1", "--jobs=2"}) {
    RunResult R = RunIgnoring(*this, "CHLD", "", {Jobs, "x"}, {{"COMSPEC", Base + "/told"}});
    EXPECT_EQ(R.Status, 0) << Jobs << R.Err;
    EXPECT_EQ(R.Out, "0\n0\n") << Jobs;
  }
}

TEST_F(Hostile, LostOutputIsAFailure) {
  MakeDirs({"a", "b"});
  struct Case {
    std::string Stdout;
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  };
  const Case Cases[] = {
      {"/dev/full", {"-v", "true"}, 1, "write error: No space left on device\n"},
      {"/dev/full", {"-d", "-n", "true"}, 1, "write error: No space left on device\n"},
      // where SIGPIPE is ignored, a pipe closed at the other end is an error too
      {"-", {"-v", "true"}, 1, "write error: Broken pipe\n"},
      // a run that stops with status 1 keeps it
      {"/dev/full", {"-v", "exit 255"}, 1, "Shell returned 255; aborting ramble\n"},
      // nothing written, nothing lost
      {"/dev/full", {"true"}, 0, ""},
  };
  for (const auto& C : Cases) {
    RunResult R = RunIgnoring(*this, "PIPE", C.Stdout, C.Args);
    EXPECT_EQ(R.Status, C.Status) << C.Stdout << " " << C.Args[0];
    EXPECT_EQ(R.Err, C.Err) << C.Stdout << " " << C.Args[0];
  }
}

TEST_F(Hostile, RunningOutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would leave";
#else
  // How much address space the program takes for a run; the limit leaves it
  // a few megabytes more, less than the listing of a folder of 20 000
  // subfolders with long names needs.
  RunResult Probe = Ramble({"-n", "grep VmSize /proc/$PPID/status"});
  ASSERT_EQ(Probe.Status, 0);
  long SizeKiB = std::atol(Probe.Out.c_str() + Probe.Out.find_first_of("0123456789"));
  ASSERT_GT(SizeKiB, 0) << Probe.Out;
  MakeDirs({"big"});
  std::string Long(200, 'n');
  for (int I = 0; I < 20000; ++I)
    ASSERT_EQ(mkdir(Tree("big/" + Long + std::to_string(I)).c_str(), 0755), 0);
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"RAMBLE_PROGRAM", RAMBLE_EXE},
              {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  std::string Shell = "ulimit -v " + std::to_string(SizeKiB + 3072) + " && exec \"$RAMBLE_PROGRAM\" -v true";
  RunResult R = RunProgram("/bin/sh", {"-c", Shell}, Tree("big"), Env, 60);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "C:\\big->true\n");
  EXPECT_EQ(R.Err, "Out of memory; aborting ramble\n");
#endif
}

// A parent that leaves few file handles: the walk holds one for each folder
// on its way down, so a chain of 40 folders under a limit of 16 cannot be
// walked whole; nor under a limit of 24 of which the parent left the top
// seven open, so that the handles below them run out first. Where a handle
// runs out, the run must stop and say so; a folder whose listing found no
// handle is not a leaf, and a walk that left folders out has not ended
// normally.
TEST_F(Hostile, RunningOutOfFileHandlesStopsTheRun) {
  std::string Rel = "S";
  Dirs Whole{"S"};
  for (int I = 0; I < 40; ++I) {
    Rel += "/d" + std::to_string(I);
    Whole.push_back(Rel);
  }
  MakeDirs({Rel});
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  const std::pair<const char*, std::string> Parents[] = {
      {"a limit of 16", "ulimit -n 16 && exec \"$0\" \"$@\""},
      {"a limit of 24, the top seven taken",
       "ulimit -n 24 && exec /usr/bin/perl -e "
       "'use POSIX; POSIX::dup2(0, $_) or die for 17..23; exec {$ARGV[0]} @ARGV or die' "
       "\"$0\" \"$@\""}};
  const std::pair<std::vector<std::string>, Dirs> Runs[] = {{{"true"}, Whole},
                                                           {{"-l", "true"}, {Rel}}};
  for (const auto& [Parent, Shell] : Parents) {
    for (const auto& [Switches, Ran] : Runs) {
      SCOPED_TRACE(Switches[0] + " under " + Parent);
      std::remove(LogPath().c_str());
      std::vector<std::string> Args{"-c", Shell, RAMBLE_EXE};
      Args.insert(Args.end(), Switches.begin(), Switches.end());
      RunResult R = RunProgram("/bin/sh", Args, Tree("S"), Env, 60);
      if (LoggedDirs() == Ran) {
        EXPECT_EQ(R.Status, 0) << R.Err;
        continue;
      }
      EXPECT_EQ(R.Status, 1);
      EXPECT_NE(R.Err.find(": Too many open files\n"), std::string::npos) << R.Err;
      Dirs Logged = LoggedDirs();
      if (Switches[0] == "-l")
        EXPECT_TRUE(Logged.empty()) << "ran in " << Logged.back() << ", which has a subfolder";
      else
        EXPECT_TRUE(Logged.size() < Whole.size() &&
                    std::equal(Logged.begin(), Logged.end(), Whole.begin()));
    }
  }
}

// Each folder on the way to the initial folder, and to the folder of -s, is
// held as well: where the handles run out already there, the start cannot
// be made, nothing runs, and the status says so.
TEST_F(Hostile, RunningOutOfFileHandlesOnTheWayToTheStartMakesNoStart) {
  std::string Below = "d0";
  for (int I = 1; I < 40; ++I) Below += "/d" + std::to_string(I);
  MakeDirs({"S/" + Below});
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  const struct {
    std::string Cwd;
    std::vector<std::string> Args;
    std::string Err;
  } Cases[] = {
      {Tree("S/" + Below), {"-v", "true"}, "initial getcwd err 24: Too many open files\n"},
      {Tree("S"), {"-v", "-s", Below, "true"}, "Can't change to " + Below + "\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args));
    std::remove(LogPath().c_str());
    std::vector<std::string> Args{"-c", "ulimit -n 16 && exec \"$0\" \"$@\"", RAMBLE_EXE};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    RunResult R = RunProgram("/bin/sh", Args, C.Cwd, Env);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, C.Err);
    EXPECT_TRUE(Log().empty());
  }
}

// A check file on another drive needs that drive's root held, the first time
// where the first check is made: with -l in the first leaf, which may lie as
// deep as the handles allow. Under every limit, the leaf's check must either
// be made or stop the run for want of a handle, never silently fail.
TEST_F(Hostile, ACheckFileOnAnotherDriveIsMadeUnderAnyLimitOrStopsTheRun) {
  std::string Rel = "S";
  for (int I = 0; I < 40; ++I) Rel += "/d" + std::to_string(I);
  MakeDirs({Rel});
  std::ofstream(DriveD("flag")) << "";
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"RAMBLE_DRIVE_D", DriveD()},
              {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  bool LeafRan = false;
  // up to the first limit that lets the walk reach the leaf; the one below
  // leaves no handle free there but the spare ones
  for (int Limit = 16; Limit < 160 && !LeafRan; ++Limit) {
    SCOPED_TRACE("a limit of " + std::to_string(Limit));
    std::remove(LogPath().c_str());
    std::string Shell = "ulimit -n " + std::to_string(Limit) + " && exec \"$0\" \"$@\"";
    RunResult R = RunProgram("/bin/sh", {"-c", Shell, RAMBLE_EXE, "-l", "-e", "D:flag", "true"},
                             Tree("S"), Env);
    if (LoggedDirs() == Dirs{Rel}) {
      LeafRan = true;
      EXPECT_EQ(R.Status, 0) << R.Err;
      continue;
    }
    EXPECT_TRUE(LoggedDirs().empty());
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find(": Too many open files\n"), std::string::npos) << R.Err;
  }
  EXPECT_TRUE(LeafRan) << "no limit tried was high enough for the whole walk";
}

// On a file system whose folder link counts are not 2 and one for each
// subfolder (here an overlay, whose merged folders count 1), every folder
// is still read.
TEST_F(Hostile, FoldersAreReadWhereLinkCountsSayNothing) {
  std::string Lower = Base + "/lower", Upper = Base + "/upper", Work = Base + "/work";
  for (const auto& D : {Lower, Upper, Work}) mkdir(D.c_str(), 0755);
  for (const char* Rel : {"/S", "/S/A", "/S/A/A1", "/S/B"}) mkdir((Lower + Rel).c_str(), 0755);
  for (const char* Rel : {"/S", "/S/B", "/S/B/B1", "/S/C"}) mkdir((Upper + Rel).c_str(), 0755);
  std::string Options = "lowerdir=" + Lower + ",upperdir=" + Upper + ",workdir=" + Work;
  if (mount("overlay", Tree().c_str(), "overlay", 0, Options.c_str()) != 0)
    GTEST_SKIP() << "an overlay cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::string Path;
    ~Unmount() { umount(Path.c_str()); }
  } Mounted{Tree()};
  struct stat St;
  ASSERT_EQ(stat(Tree("S").c_str(), &St), 0);
  EXPECT_EQ(St.st_nlink, 1u) << "a merged folder no longer shows what the test is about";
  RunResult R = Ramble({"true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/A/A1", "S/B", "S/B/B1", "S/C"}));
}


// A command that puts another mount in a folder's place: the new root folder
// has the inode number of the old one, so only the device tells them apart.
TEST_F(Hostile, AFolderOfAnotherMountWithTheSameInodeIsNotTheOneEntered) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"T/a/b"});
  std::string B = Tree("T/a/b");
  std::string Swap = "umount -l '" + B + "' && mount -t tmpfs none '" + B + "' && mkdir '" + B + "/y'";
  RunResult R = RunInMountNamespace(
      "mount -t tmpfs none '" + B + "' && mkdir '" + B + "/x' '" + B + "/y'",
      {RAMBLE_EXE, "case $(pwd) in */b/x) " + Swap + ";; esac"}, Tree("T"), RambleEnv());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "C:\\T\\a\\b: No such file or directory\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"T", "T/a", "T/a/b", "T/a/b/x"}));
}

// Another folder mounted over one above the working folder, holding a
// folder of the same name: the name no longer leads where the process is.
TEST_F(Hostile, TheStartFolderIsTheOneItsNameLeadsTo) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"x/y"});
  RunResult R = RunInMountNamespace("mount -t tmpfs none '" + Tree("x") + "' && mkdir '" +
                                        Tree("x/y") + "'",
                                    {RAMBLE_EXE, "-d", "true"}, Tree("x/y"), RambleEnv());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "initial getcwd err 2: No such file or directory\n");
  EXPECT_EQ(R.Out, "Total 0\n");
  EXPECT_TRUE(Log().empty());
}

// A file system mounted on a folder between the look that finds it on the
// start's and the entry: --one-file-system goes by the handle entered, one
// folder at a time or several.
TEST_F(Hostile, OneFileSystemGoesByTheFolderEnteredNotTheOneLookedAt) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"T/A", "T/M/orig", "T/Z"});
  for (const char* Jobs : {"", "--jobs=2"})
    for (const char* Switch : {"-v", "-l"}) {
      SCOPED_TRACE(std::string(Jobs) + " " + Switch);
      std::remove(LogPath().c_str());
      std::vector<std::string> Args{RAMBLE_EXE, "--one-file-system", Switch, "true"};
      if (Jobs[0]) Args.insert(Args.begin() + 1, Jobs);
      RunResult R = RunInMountNamespace("true", Args, Tree("T"),
                                        Interposed(*this, {{"RAMBLE_SHIM_MOUNT", "M"}}));
      EXPECT_EQ(R.Status, 0);
      EXPECT_EQ(R.Err, "");
      // several at a time end in any order
      Dirs Ran = LoggedDirs();
      std::sort(Ran.begin(), Ran.end());
      Dirs Want = std::string(Switch) == "-v" ? Dirs{"T", "T/A", "T/Z"} : Dirs{"T/A", "T/Z"};
      EXPECT_EQ(Ran, Want);
    }
}

// A folder swapped for a link just before --one-file-system looks at it:
// the look tells nothing, and the entry fails as without the option, or
// passes it over with --keep-going, one folder at a time or several.
TEST_F(Hostile, OneFileSystemAndAFolderSwappedForALinkBeforeItsLook) {
  const RunCase Cases[] = {
      {{"--one-file-system", "true"}, 1, "B: Not a directory\n", {"S", "S/A"}},
      {{"--one-file-system", "--keep-going", "true"}, 1,
       "ramble: C:\\S\\B: Not a directory, passed over\n", {"S", "S/A", "S/C"}},
      {{"--jobs=2", "--one-file-system", "--keep-going", "true"}, 1,
       "ramble: C:\\S\\B: Not a directory, passed over\n", {"S", "S/A", "S/C"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args));
    std::system(("rm -rf '" + Tree("S") + "' '" + LogPath() + "'").c_str());
    MakeDirs({"S/A", "S/B", "S/C"});
    RunResult R = RunProgram(RAMBLE_EXE, C.Args, Tree("S"),
                             Interposed(*this, {{"RAMBLE_SHIM_LINK", "B"}}));
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Err, C.Err);
    Dirs Ran = LoggedDirs();
    std::sort(Ran.begin(), Ran.end());
    EXPECT_EQ(Ran, C.Ran);
  }
}

// ext4 counts at most 65 000 subfolders in a folder's links; beyond, the
// count reads 1, which says nothing of its subfolders.
TEST_F(Hostile, AFolderWhoseLinkCountOverflowedIsRead) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  std::string Image = Base + "/ext4.img", Mount = Base + "/ext4";
  mkdir(Mount.c_str(), 0755);
  std::string Script = "PATH=/usr/sbin:/sbin:$PATH; truncate -s 40M '" + Image + "' && mkfs.ext4 -q -F -O inline_data -N 66000 '" +
                       Image + "' && mount -o loop '" + Image + "' '" + Mount + "' && mkdir '" +
                       Mount + "/S' && cd '" + Mount + "/S' && seq -f d%g 65001 | xargs mkdir && " +
                       "stat -c %h . > '" + Base + "/links' || exit 99";
  RunResult R = RunInMountNamespace(Script, {RAMBLE_EXE, "-d", "-e", "NoSuchFile", "true"},
                                    Base, {{"RAMBLE_DRIVE_C", Mount}}, 120);
  if (R.Status == 99) GTEST_SKIP() << "no ext4 image can be mounted here: " << R.Err;
  ASSERT_EQ(ReadAll(Base + "/links"), "1\n") << "the folder no longer shows what the test is about";
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "debug=1\nTotal 65002\n");
}

// Every kind of the kernel's own file systems this machine has mounted, by
// a file of it that is harmless to read, in case one is read after all.
TEST_F(Hostile, NoFileOfTheKernelsFileSystemsIsReadAsAMakefile) {
  const std::pair<const char*, std::vector<const char*>> Kinds[] = {
      {"proc", {"version"}},
      {"sysfs", {"kernel/uevent_seqnum", "devices/system/cpu/online"}},
      {"cgroup2", {"cgroup.controllers", "cgroup.procs"}},
      {"cgroup", {"cgroup.procs", "tasks"}},
      {"tracefs", {"README"}},
      {"debugfs", {"tracing/README"}},
      {"securityfs", {"lsm"}},
      {"binfmt_misc", {"status"}},
      {"mqueue", {}},
      {"pstore", {}},
  };
  std::string Mounts = ReadAll("/proc/self/mounts");
  Dirs Tried;
  for (const auto& [Kind, Files] : Kinds) {
    std::istringstream Lines(Mounts);
    bool Found = false;
    for (std::string Line; !Found && std::getline(Lines, Line);) {
      std::istringstream Fields(Line);
      std::string Device, Where, Type;
      Fields >> Device >> Where >> Type;
      if (Type != Kind) continue;
      for (const char* File : Files) {
        std::string Path = Where + "/" + File;
        struct stat St;
        if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || access(Path.c_str(), R_OK) != 0)
          continue;
        MakeDirs({std::string("S/") + Kind});
        MakeLink(std::string("S/") + Kind + "/Makefile", Path);
        Tried.push_back(Kind);
        Found = true;
        break;
      }
    }
  }
  ASSERT_FALSE(Tried.empty()) << "no file of the kernel's file systems to try";
  MakeDirs({"S/plain"});
  WriteFile("S/plain/Makefile", "all:\n");
  RunResult R = Ramble({"-m", "all", "true"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(LoggedDirs(), Dirs{"S/plain"}) << "with files of " << ::testing::PrintToString(Tried);
  // file-exists mode opens nothing, and takes them for the files they look like
  std::remove(LogPath().c_str());
  R = Ramble({"-e", "Makefile", "true"}, "S");
  Dirs All;
  for (const auto& Kind : Tried) All.push_back("S/" + Kind);
  All.push_back("S/plain");
  std::sort(All.begin(), All.end());
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(LoggedDirs(), All);
}

// Every kind of the kernel's own file systems that can be mounted here, each
// in a mount namespace of the test's own, by a link to a file of it: no file
// of any of them is opened at all (the stand-in notes the file system of
// every file opened), whatever the walk is told to look for.
TEST_F(Hostile, NoFileOfAKernelFileSystemIsOpened) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  struct Kind {
    const char* Type;
    const char* Options;
    std::vector<const char*> Files;  // the first there is linked to
  };
  const Kind Kinds[] = {
      {"proc", "", {"version"}},
      {"sysfs", "", {"kernel/uevent_seqnum", "kernel/warn_count"}},
      {"tracefs", "", {"README"}},
      {"debugfs", "", {"devices_deferred", "tracing/README"}},
      {"securityfs", "", {"lsm", "lockdown"}},
      {"cgroup", "-o none,name=ramble", {"cgroup.procs"}},
      {"cgroup2", "", {"cgroup.controllers", "cgroup.procs"}},
      {"mqueue", "", {"made"}},  // a queue, made by the script
      {"configfs", "", {}},
      {"pstore", "", {}},
      {"bpf", "", {}},  // its files of a fresh mount cannot be opened by anyone
      {"binfmt_misc", "", {"status"}},
      {"efivarfs", "", {}},
      {"fusectl", "", {}},
      {"resctrl", "", {"schemata", "tasks"}},
      {"nfsd", "", {"versions"}},
      {"rpc_pipefs", "", {}},
      {"selinuxfs", "", {"enforce"}},
  };
  std::string Script = "PATH=/usr/sbin:/sbin:$PATH";
  for (const Kind& K : Kinds) {
    std::string Mount = Base + "/mnt/" + K.Type, Folder = Tree(std::string("S/") + K.Type);
    Script += "\nmkdir -p '" + Mount + "' '" + Folder + "' && mount -t " + K.Type + " " +
              K.Options + " none '" + Mount + "' 2>/dev/null && {";
    if (std::string(K.Type) == "mqueue") Script += " env -u LD_PRELOAD touch '" + Mount + "/made';";
    Script += " for f in";
    for (const char* File : K.Files) Script += std::string(" ") + File;
    Script += "; do [ -f '" + Mount + "'/$f ] && [ -r '" + Mount + "'/$f ] && ln -sf '" + Mount +
              "'/$f '" + Folder + "/Makefile' && echo " + K.Type + " >> '" + Base +
              "/tried' && break; done; }";
  }
  MakeDirs({"S/plain"});
  WriteFile("S/plain/Makefile", "all:\n");
  struct statfs Plain;
  ASSERT_EQ(statfs(Tree("S/plain/Makefile").c_str(), &Plain), 0);
  char Own[32];
  std::snprintf(Own, sizeof Own, "%lx\n", static_cast<unsigned long>(Plain.f_type));
  const std::string Opens = Base + "/opens";
  for (const std::vector<std::string>& Switches :
       {std::vector<std::string>{"-m", "all"}, {"-M", "Makefile", "all"}, {"-e", "Makefile"}}) {
    SCOPED_TRACE(::testing::PrintToString(Switches));
    std::system(("rm -rf '" + Base + "/tried' '" + Opens + "' '" + LogPath() + "'").c_str());
    std::vector<std::string> Args{RAMBLE_EXE};
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    Args.push_back("true");
    RunResult R = RunInMountNamespace(Script, Args, Tree("S"),
                                      Interposed(*this, {{"RAMBLE_SHIM_OPENS", Opens}}));
    EXPECT_EQ(R.Status, 0) << R.Err;
    std::string Tried = ReadAll(Base + "/tried");
    ASSERT_NE(Tried, "") << "no kernel file system could be mounted here";
    // The files opened, the plain makefile and the log of the commands
    // among them, are all of the tree's file system.
    std::istringstream Lines(ReadAll(Opens));
    std::set<std::string> Types;
    for (std::string Line; std::getline(Lines, Line);) Types.insert(Line + "\n");
    EXPECT_EQ(Types, std::set<std::string>{Own}) << "of the file systems tried:\n" << Tried;
    if (Switches[0] != "-e") {
      EXPECT_EQ(LoggedDirs(), Dirs{"S/plain"});
    }
  }
}

// The file of -e must be one that may be read. Root may read any file of a
// disk whatever its mode, but not a write-only control file of sysfs, which
// refuses by rules of its own: that one does not count.
TEST_F(Hostile, AWriteOnlyKernelFileIsNotReadableForRootEither) {
  if (geteuid() != 0) GTEST_SKIP() << "a case of root";
  std::string WriteOnly;
  for (const char* Bus : {"pci", "platform", "cpu", "acpi", "virtio", "usb"}) {
    std::string Path = std::string("/sys/bus/") + Bus + "/drivers_probe";
    struct stat St;
    if (stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & 0444)) {
      WriteOnly = Path;
      break;
    }
  }
  if (WriteOnly.empty()) GTEST_SKIP() << "no write-only file of sysfs here";
  MakeDirs({"S/control", "S/kernel", "S/closed"});
  MakeLink("S/control/flag", WriteOnly);
  MakeLink("S/kernel/flag", "/sys/kernel/uevent_seqnum");
  WriteFile("S/closed/flag", "");
  chmod(Tree("S/closed/flag").c_str(), 0);
  RunResult R = Ramble({"-e", "flag", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/closed", "S/kernel"})) << "with " << WriteOnly;
}

// Without /proc a check file cannot be reopened through the process's view
// of its handles; it is then opened by its name, and must still be found,
// and a leased one must still not keep the walk waiting.
TEST_F(Hostile, WithoutProcACheckFileIsFoundAndALeasedOneDoesNotStall) {
  if (std::string Why = NoHiddenProc(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/Makefile", "all:\n");
  WriteFile("S/B/Makefile", "all:\n");
  struct IgnoreSigio {
    void (*Before)(int) = signal(SIGIO, SIG_IGN);
    ~IgnoreSigio() { signal(SIGIO, Before); }
  } Ignored;
  int Fd = open(Tree("S/B/Makefile").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  if (fcntl(Fd, F_SETLEASE, F_WRLCK) != 0) {
    close(Fd);
    GTEST_SKIP() << "no lease can be taken here: " << std::strerror(errno);
  }
  RunResult R = RunInMountNamespace("mount -t tmpfs none /proc",
                                    {RAMBLE_EXE, "-m", "all", "test ! -e /proc/self || echo /proc is there"}, Tree("S"),
                                    RambleEnv(), 20);
  close(Fd);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), Dirs{"S/A"});
  // and a pipe swapped in after the look is never opened
  MakeDirs({"Q/A"});
  WriteFile("Q/A/Makefile", "other:\n");
  std::remove(LogPath().c_str());
  std::string Opened = Base + "/pipe-opened";
  R = RunInMountNamespace("mount -t tmpfs none /proc", {RAMBLE_EXE, "-m", "all", "true"}, Tree("Q"),
                          Interposed(*this, {{"RAMBLE_SHIM_SWAP", "Makefile"}, {"RAMBLE_SHIM_OPENED", Opened}}),
                          20);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_TRUE(Log().empty());
  EXPECT_NE(access(Opened.c_str(), F_OK), 0) << "the pipe was opened";
  // nor where the file found is one of another file system, linked in; the
  // file is still read where nothing is swapped in
  MakeDirs({"L/A", "Other"});
  ASSERT_EQ(symlink(Tree("Other/real").c_str(), Tree("L/A/Makefile").c_str()), 0);
  std::string Other = "mount -t tmpfs none /proc && mount -t tmpfs none '" + Tree("Other") +
                      "' && printf 'all:\\n' > '" + Tree("Other/real") + "'";
  std::remove(LogPath().c_str());
  R = RunInMountNamespace(Other, {RAMBLE_EXE, "-m", "all", "true"}, Tree("L"), RambleEnv(), 20);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"L/A"});
  std::remove(LogPath().c_str());
  R = RunInMountNamespace(Other, {RAMBLE_EXE, "-m", "all", "true"}, Tree("L"),
                          Interposed(*this, {{"RAMBLE_SHIM_SWAP", "Makefile"}, {"RAMBLE_SHIM_OPENED", Opened}}),
                          20);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_TRUE(Log().empty());
  EXPECT_NE(access(Opened.c_str(), F_OK), 0) << "the pipe was opened";
  // and what the name leads to when it is opened again must be what was
  // found: here an endless device, linked in after the look
  MakeDirs({"P/A"});
  WriteFile("P/A/Makefile", "other:\n");
  std::remove(LogPath().c_str());
  R = RunInMountNamespace("mount -t tmpfs none /proc", {RAMBLE_EXE, "-m", "all", "true"}, Tree("P"),
                          Interposed(*this, {{"RAMBLE_SHIM_SWAP", "Makefile:/dev/zero"}}), 20);
  struct stat St;
  ASSERT_EQ(lstat(Tree("P/A/Makefile").c_str(), &St), 0);
  ASSERT_TRUE(S_ISLNK(St.st_mode)) << "the link was never swapped in";
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_TRUE(Log().empty());
}

// Without /proc, root never opens a check file's name again, also where it
// cannot open the file by its handle: on a file system that gives no
// handles (ramfs), and as a root without the right to read and search
// everything (as in most containers). The file is left unread then, and a
// pipe swapped in after the look is never opened.
TEST_F(Hostile, WithoutProcRootNeverOpensTheNameAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "a case of root";
  if (std::string Why = NoHiddenProc(*this); !Why.empty()) GTEST_SKIP() << Why;
  const std::string Setpriv = "/usr/bin/setpriv";
  if (access(Setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is needed";
  MakeDirs({"R", "T/A"});
  WriteFile("T/A/Makefile", "all:\n");
  const std::string Opened = Base + "/pipe-opened";
  struct Case {
    const char* Name;
    std::string Script;
    std::string Cwd;
    std::vector<std::string> Prefix;
  };
  const Case Cases[] = {
      {"ramfs", "mount -t ramfs none '" + Tree("R") + "' && mkdir -p '" + Tree("R/A") +
                    "' && printf 'all:\\n' > '" + Tree("R/A/Makefile") + "'",
       Tree("R"), {}},
      {"root without the right to read everything", "true", Tree("T"),
       {Setpriv, "--inh-caps", "-dac_read_search", "--bounding-set", "-dac_read_search"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (bool Swapped : {false, true}) {
      std::system(("rm -f '" + LogPath() + "' '" + Opened + "'; cd '" + C.Cwd +
                   "' && [ -p A/Makefile ] && rm A/Makefile && mv A/Makefile.old A/Makefile")
                      .c_str());
      std::vector<std::string> Args = C.Prefix;
      for (const char* Arg : {RAMBLE_EXE, "-m", "all", "true"}) Args.push_back(Arg);
      EnvList Shim;
      if (Swapped) Shim = {{"RAMBLE_SHIM_SWAP", "Makefile"}, {"RAMBLE_SHIM_OPENED", Opened}};
      RunResult R = RunInMountNamespace(
          "mount -t tmpfs none /proc && " + C.Script + " && cd '" + C.Cwd + "'", Args, Tree(),
          Interposed(*this, Shim), 20);
      EXPECT_EQ(R.Status, 0) << R.Err;
      EXPECT_EQ(R.Err, "");
      EXPECT_TRUE(Log().empty()) << "the file was read";
      EXPECT_NE(access(Opened.c_str(), F_OK), 0) << "the pipe was opened";
    }
  }
}

// Without /proc, as root, a check file on a drive it is the first to use,
// linked onto another file system, needs the most handles a check can: under
// any limit it is read, or the run stops and says why, never a silent miss.
TEST_F(Hostile, WithoutProcACheckFileLinkedElsewhereIsReadUnderAnyLimitOrStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "a case of root";
  if (std::string Why = NoHiddenProc(*this); !Why.empty()) GTEST_SKIP() << Why;
  std::string Rel = "S";
  for (int I = 0; I < 20; ++I) Rel += "/d" + std::to_string(I);
  MakeDirs({Rel, "Other"});
  ASSERT_EQ(symlink(Tree("Other/real").c_str(), DriveD("mk").c_str()), 0);
  const std::string Script = "mount -t tmpfs none /proc && mount -t tmpfs none '" + Tree("Other") +
                             "' && printf 'all:\\n' > '" + Tree("Other/real") + "'";
  const std::pair<const char*, Dirs> Runs[] = {{"-n", {"S"}}, {"-l", {Rel}}};
  for (const auto& [Switch, Ran] : Runs) {
    bool Read = false;
    for (int Limit = 5; Limit < 80 && !Read; ++Limit) {
      SCOPED_TRACE(std::string(Switch) + " under a limit of " + std::to_string(Limit));
      std::remove(LogPath().c_str());
      RunResult R = RunInMountNamespace(
          Script + " && ulimit -n " + std::to_string(Limit), {RAMBLE_EXE, Switch, "-M", "D:\\mk", "all", "true"},
          Tree("S"), RambleEnv(), 20);
      if (LoggedDirs() == Ran) {
        Read = true;
        EXPECT_EQ(R.Status, 0) << R.Err;
        continue;
      }
      EXPECT_TRUE(LoggedDirs().empty());
      EXPECT_EQ(R.Status, 1);
      EXPECT_NE(R.Err.find(": Too many open files\n"), std::string::npos) << R.Err;
    }
    EXPECT_TRUE(Read) << "no limit tried was high enough";
  }
}

// A command can inherit only the standard handles: not a folder of the
// walk, not a check file, not a handle kept in reserve.
TEST_F(Hostile, NoHandleOfTheWalkReachesACommand) {
  MakeDirs({"S/A"});
  WriteFile("S/Makefile", "all:\n");
  WriteFile("S/A/Makefile", "all:\n");
  for (const std::vector<std::string>& Switches :
       {std::vector<std::string>{}, {"-m", "all"}, {"-e", "Makefile"}}) {
    std::vector<std::string> Args = Switches;
    Args.push_back("ls /proc/$$/fd");
    RunResult R = Ramble(Args, "S");
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "0\n1\n2\n0\n1\n2\n") << ::testing::PrintToString(Switches);
  }
}


// A network file system without Unix extensions says 2 for every folder's
// links, whatever it holds: no folder there may be taken for a leaf by it.
TEST_F(Hostile, FoldersAreReadWhereLinkCountsAreNotKept) {
  MakeDirs({"S/A/A1", "S/B"});
  RunResult R = RambleIn(Tree("S"), {"true"}, Interposed(*this, {{"RAMBLE_SHIM_FS", "FE534D42"}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/A/A1", "S/B"}));
}

// A named pipe put in the place of a check file after the walk looked at it,
// which a reader opening it by name would find holding the rule.
TEST_F(Hostile, APipeSwappedInAfterTheLookIsNeverOpened) {
  MakeDirs({"S/A"});
  WriteFile("S/A/Makefile", "other:\n");
  RunResult R = RambleIn(Tree("S"), {"-m", "all", "true"},
                         Interposed(*this, {{"RAMBLE_SHIM_SWAP", "Makefile"}}));
  struct stat St;
  ASSERT_EQ(lstat(Tree("S/A/Makefile").c_str(), &St), 0);
  ASSERT_TRUE(S_ISFIFO(St.st_mode)) << "the pipe was never swapped in";
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_TRUE(Log().empty()) << LoggedDirs().front();
}

// A check file on another drive is looked up through that drive's root, and
// in that drive's current folder; after a command, each must still be what
// its name leads to, as every folder held is.
TEST_F(Hostile, ACheckFileOnAnotherDriveIsLookedUpByNamesCheckedAfterACommand) {
  MakeDirs({"T/a", "T/b", "T/c", "W"});
  WriteFile("W/flag", "");
  std::ofstream(DriveD("flag")) << "";
  for (const char* Name : {"a", "b", "c"}) mkdir(DriveD(Name).c_str(), 0755);
  const std::string D = DriveD(), W = Tree("W");
  // the other drive's root moves away in a's command
  RunResult R = Ramble({"-e", "D:\\flag", "case $(pwd) in */a) mv '" + D + "' '" + D + ".old' && mkdir '" + D + "';; esac"}, "T");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"T", "T/a"}));
  std::system(("rm -rf '" + D + "' && mv '" + D + ".old' '" + D + "'").c_str());
  // the initial folder, C:'s current one while the walk is on D:, moves away
  std::remove(LogPath().c_str());
  R = Ramble({"-s", "D:\\", "-e", "C:flag", "case $(pwd) in */a) mv '" + W + "' '" + W + ".old';; esac"}, "W");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "C:\\W: No such file or directory\nFailed to return to drive C\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"#", "#a"}));
}

// The walk holds a folder for each level it is at, not for each it has been
// at: a limit on open files that allowed the deepest branch must allow a
// shallower one after it.
TEST_F(Hostile, TheHandlesHeldFollowTheDepthOfTheWalk) {
  MakeDirs({"S/a/a1/a2/a3", "S/b"});
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()}, {"COMSPEC", RECORDER_EXE}, {"RAMBLE_TEST_LOG", LogPath()}};
  RunResult R = RunProgram("/bin/sh", {"-c", "ulimit -n 12 && exec \"$0\" \"$@\"", RAMBLE_EXE, "true"},
                           Tree("S"), Env);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/a", "S/a/a1", "S/a/a1/a2", "S/a/a1/a2/a3", "S/b"}));
}

// Whether a file system keeps folder link counts is asked again after a
// command, which may have mounted another under the same device number
// (here the stand-in file system, from the command in A on). The leaf 0 has
// the question asked before.
TEST_F(Hostile, WhetherLinkCountsAreKeptIsAskedAgainAfterACommand) {
  MakeDirs({"S/0", "S/A", "S/B/B1"});
  std::string Marker = Base + "/mounted";
  RunResult R = RambleIn(Tree("S"), {"case $(pwd) in */A) touch '" + Marker + "';; esac"},
                         Interposed(*this, {{"RAMBLE_SHIM_FS", "65735546:" + Marker}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/0", "S/A", "S/B", "S/B/B1"}));
}

// Whether a check file is of a kernel file system is asked of the file
// itself, never of its device: another process may unmount a file system
// and mount proc under the same device number between two check files, no
// command in between (here the stand-in makes B's makefile a file of proc).
TEST_F(Hostile, AKernelFileUnderTheDeviceNumberOfAnotherIsNotRead) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/A/Makefile", "all:\n");
  WriteFile("S/B/Makefile", "all:\n");
  RunResult R = RambleIn(Tree("S"), {"-m", "all", "true"},
                         Interposed(*this, {{"RAMBLE_SHIM_KERNEL", Tree("S/B/Makefile")}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"S/A"});
}

// A walk stopped and continued without pause, as at Ctrl-Z and fg or under a
// container's pause, walks what an undisturbed one walks: the kernel cuts a
// read of a folder short when a stop is pending, which is not the end of the
// folder. A large folder (read in several pieces) and small ones (read for
// their check file too, g01 here) on tmpfs and on an ext4 image.
TEST_F(Hostile, AWalkStoppedAndContinuedWalksEveryFolder) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  const std::string Mount = Base + "/fs", Image = Base + "/image";
  const std::pair<const char*, std::string> Kinds[] = {
      {"tmpfs", "mount -t tmpfs none '" + Mount + "'"},
      {"ext4", "truncate -s 64M '" + Image + "' && mkfs.ext4 -q -F '" + Image +
                   "' && mount -o loop '" + Image + "' '" + Mount + "'"},
  };
  // The tree, in the file system mounted.
  const std::string Make =
      "cd '" + Mount + "' && mkdir -p big/sub/deep && (cd big && seq -f f%05.0f 3000 | xargs touch) && "
      "for s in $(seq 40); do mkdir -p small/s$s/x && (cd small/s$s && seq -f g%02.0f 30 | xargs touch); done && "
      "for d in . big big/sub big/sub/deep small small/s*/x; do touch $d/g01; done";
  // Run undisturbed, then three times stopped and continued as fast as can be.
  const std::string Runs =
      "cd '" + Mount + "' && \"$1\" -v -e g01 true > '" + Base + "/plain'; echo $? >> '" + Base +
      "/plain'; for i in 1 2 3; do \"$1\" -v -e g01 true > '" + Base + "'/stopped$i & p=$!; "
      "while kill -STOP $p 2>/dev/null; do kill -CONT $p; done; wait $p; echo $? >> '" + Base +
      "'/stopped$i; done";
  std::string Skipped;
  for (const auto& [Kind, Mounting] : Kinds) {
    SCOPED_TRACE(Kind);
    mkdir(Mount.c_str(), 0755);
    std::string Script =
        "PATH=/usr/sbin:/sbin:$PATH; { " + Mounting + "; } || exit 99; { " + Make + "; } || exit 98";
    RunResult R = RunInMountNamespace(Script, {"/bin/sh", "-c", Runs, "sh", RAMBLE_EXE}, Base,
                                      RambleEnv({{"RAMBLE_DRIVE_C", Mount}}), 120);
    if (R.Status == 99) {
      Skipped += std::string(Kind) + ": " + R.Err;
      continue;
    }
    EXPECT_EQ(R.Status, 0) << R.Err;
    std::string Plain = ReadAll(Base + "/plain");
    ASSERT_NE(Plain.find("C:\\big\\sub\\deep->true\n"), std::string::npos) << Plain;
    for (const char* Stopped : {"stopped1", "stopped2", "stopped3"})
      EXPECT_EQ(ReadAll(Base + "/" + Stopped), Plain) << Stopped;
    std::remove(Image.c_str());
  }
  if (!Skipped.empty()) GTEST_SKIP() << "not mounted here: " << Skipped;
}

// The working folder moves only where something needs it there: a walk that
// runs no command moves it once, back to the initial folder at the end.
TEST_F(Hostile, AWalkThatRunsNoCommandMovesTheWorkingFolderOnce) {
  MakeDirs({"S/a/a1", "S/a/a2", "S/b/b1", "S/c"});
  const std::string Moves = Base + "/moves";
  RunResult R = RambleIn(Tree("S"), {"-e", "NoSuchFile", "true"},
                         Interposed(*this, {{"RAMBLE_SHIM_FCHDIRS", Moves}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(ReadAll(Moves), "fchdir\n");
}

// Runs ramble with Args in Rel of a tmpfs mounted on Tree("M") in a mount
// namespace of its own, after Make has run in it; status 99 where none can
// be mounted.
RunResult OnTmpfs(const CliTest& T, const std::string& Make, const std::vector<std::string>& Args,
                  const std::string& Rel) {
  mkdir(T.Tree("M").c_str(), 0755);
  std::vector<std::string> All{RAMBLE_EXE};
  All.insert(All.end(), Args.begin(), Args.end());
  return RunInMountNamespace("mount -t tmpfs none '" + T.Tree("M") + "' || exit 99; cd '" +
                                 T.Tree("M") + "' && " + Make + " && cd '" + T.Tree("M/" + Rel) + "'",
                             All, T.Tree(), T.RambleEnv(), 20);
}

// Names alike in their first eight bytes are told apart by the rest, as
// bytes without sign: made in the reverse of that order on tmpfs, which
// lists a folder in the order its names were made.
TEST_F(Hostile, NamesAlikeInTheirFirstEightBytesAreWalkedInByteOrder) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  RunResult R = OnTmpfs(*this,
                        "mkdir -p S && cd S && for n in \"$(printf 'abcdefgh\\303\\251')\" abcdefghz "
                        "abcdefgha abcdefgh; do mkdir \"$n\"; done",
                        {"-v", "true"}, "S");
  ASSERT_NE(R.Status, 99) << "no tmpfs can be mounted here: " << R.Err;
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"M/S", "M/S/abcdefgh", "M/S/abcdefgha", "M/S/abcdefghz",
                                "M/S/abcdefgh\xc3\xa9"}));
}

// On tmpfs, where a small folder is read to tell whether it holds a check
// file's name, a check file's path below the folder is still looked up.
TEST_F(Hostile, OnTmpfsACheckFileBelowTheFolderIsFound) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  RunResult R = OnTmpfs(*this, "mkdir -p S/a/sub S/b && printf 'all:\\n' > S/a/sub/Makefile",
                        {"-M", "sub/Makefile", "all", "true"}, "S");
  ASSERT_NE(R.Status, 99) << "no tmpfs can be mounted here: " << R.Err;
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), Dirs{"M/S/a"});
}

// Where something other than the mode refuses the search of a folder (a
// security module, a server that squashes root; here the stand-in, for the
// folder a), the run stops with that folder's name, not its child's.
TEST_F(Hostile, AFolderASecurityModuleClosesIsTheOneNamed) {
  MakeDirs({"S/a/b", "S/c"});
  RunResult R = RambleIn(Tree("S"), {"-l", "true"}, Interposed(*this, {{"RAMBLE_SHIM_DENY", "a"}}));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "a: Permission denied\n");
  EXPECT_TRUE(Log().empty());
}

// A file system that gives a folder a page at a time (FUSE, as bindfs; here
// the stand-in) is never taken to have given it all in one read: 1 000
// subfolders with names of 120 characters are all walked.
TEST_F(Hostile, AFolderReadAPageAtATimeIsReadWhole) {
  std::string Make = "mkdir -p '" + Tree("S") + "' && cd '" + Tree("S") +
                     "' && seq -f %0120.0f 1000 | xargs mkdir";
  ASSERT_EQ(std::system(Make.c_str()), 0);
  RunResult R = RambleIn(Tree("S"), {"-d", "-e", "NoSuchFile", "true"},
                         Interposed(*this, {{"RAMBLE_SHIM_PAGE", "1"}, {"RAMBLE_SHIM_FS", "65735546"}}));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "debug=1\nTotal 1001\n");
}

// Without /proc a folder whose command has run is read again, through its
// handle, for the subfolders it has now.
TEST_F(Hostile, WithoutProcAFolderIsReadAgainAfterItsCommand) {
  if (std::string Why = NoHiddenProc(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"S/a/b", "S/c"});
  RunResult R = RunInMountNamespace("mount -t tmpfs none /proc",
                                    {RAMBLE_EXE, "case $(pwd) in */a) mkdir new;; esac"}, Tree("S"),
                                    RambleEnv(), 20);
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/a", "S/a/b", "S/a/new", "S/c"}));
}

// ext2 without its filetype feature gives no entry types, so each is looked
// at: a link to a folder is never listed as a folder.
TEST_F(Hostile, WithoutEntryTypesALinkToAFolderIsNotListed) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  std::string Image = Base + "/ext2.img", Mount = Base + "/ext2";
  mkdir(Mount.c_str(), 0755);
  std::string Script = "PATH=/usr/sbin:/sbin:$PATH; truncate -s 8M '" + Image +
                       "' && mkfs.ext2 -q -F -O ^filetype '" + Image + "' && mount -o loop '" + Image +
                       "' '" + Mount + "' && mkdir -p '" + Mount + "/S/a' && ln -s a '" + Mount +
                       "/S/lnk' && cd '" + Mount + "/S' || exit 99";
  RunResult R = RunInMountNamespace(Script, {RAMBLE_EXE, "-d", "-e", "NoSuchFile", "true"}, Base,
                                    {{"RAMBLE_DRIVE_C", Mount}}, 60);
  if (R.Status == 99) GTEST_SKIP() << "no ext2 image can be mounted here: " << R.Err;
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, "debug=1\nTotal 2\n");
}

}  // namespace
