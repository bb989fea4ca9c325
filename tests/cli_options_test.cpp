// The long options through the built program: each one's job on a real
// tree, its bad inputs, and the mixes that are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "shared_cases.h"

namespace {

using Options = CliTest;
using Dirs = std::vector<std::string>;

// A row of runs that end well and say nothing on standard error.
struct OutputCase {
  std::vector<std::string> Args;
  std::string Out;
};

template <size_t N>
void ExpectOutputs(const CliTest& T, const OutputCase (&Cases)[N], const std::string& Cwd) {
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args));
    RunResult R = T.Ramble(C.Args, Cwd);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, C.Out);
    EXPECT_EQ(R.Err, "");
  }
}

// A monorepo: projects under packages, each with its node_modules and a
// build output in dist, and the node_modules of the whole.
void MakeMonorepo(const CliTest& T) {
  T.MakeDirs({"R/node_modules/left-pad/lib", "R/node_modules/react",
              "R/packages/web/node_modules/x", "R/packages/web/dist", "R/packages/web/src",
              "R/packages/api/dist", "R/packages/api/lib", "R/tools/node_modules/y"});
  for (const char* Rel : {"R", "R/packages/web", "R/packages/api", "R/node_modules/left-pad",
                          "R/node_modules/react", "R/packages/web/node_modules/x"})
    T.WriteFile(std::string(Rel) + "/package.json", "{}\n");
}

TEST_F(Options, ExcludeLeavesOutFoldersByNameOrByPath) {
  MakeMonorepo(*this);
  RunResult R = Ramble({"-e", "package.json", "true"}, "R");
  EXPECT_EQ(LoggedDirs(),
            (Dirs{"R", "R/node_modules/left-pad", "R/node_modules/react", "R/packages/api",
                  "R/packages/web", "R/packages/web/node_modules/x"}))
      << "the tree no longer shows what --exclude is for";
  std::remove(LogPath().c_str());
  R = Ramble({"--exclude=node_modules", "-e", "package.json", "true"}, "R");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"R", "R/packages/api", "R/packages/web"}));

  struct Case {
    std::vector<std::string> Args;
    std::string Cwd;
    Dirs Ran;
  };
  const Case Cases[] = {
      // by path below the start, '/' between names; * stays within one name
      {{"--exclude", "node_modules", "--exclude=packages/*/dist", "true"},
       "R",
       {"R", "R/packages", "R/packages/api", "R/packages/api/lib", "R/packages/web",
        "R/packages/web/src", "R/tools"}},
      {{"--exclude=*/dist", "--exclude=node_modules", "true"},
       "R",
       {"R", "R/packages", "R/packages/api", "R/packages/api/dist", "R/packages/api/lib",
        "R/packages/web", "R/packages/web/dist", "R/packages/web/src", "R/tools"}},
      // the path is the one below the start folder
      {{"--exclude=packages/*/dist", "--exclude=node_modules", "true"},
       "R/packages",
       {"R/packages", "R/packages/api", "R/packages/api/dist", "R/packages/api/lib",
        "R/packages/web", "R/packages/web/dist", "R/packages/web/src"}},
      {{"--exclude=*/dist", "--exclude=node_modules", "true"},
       "R/packages",
       {"R/packages", "R/packages/api", "R/packages/api/lib", "R/packages/web",
        "R/packages/web/src"}},
      // an excluded folder is no subfolder: tools is a leaf
      {{"-l", "--exclude=node_modules", "--exclude=dist", "true"},
       "R",
       {"R/packages/api/lib", "R/packages/web/src", "R/tools"}},
      // globs with sets and question marks, case-sensitive on this host
      {{"--exclude=[a-m]*", "--exclude=?ools", "--exclude=NODE_MODULES", "true"},
       "R/packages/web",
       {"R/packages/web", "R/packages/web/node_modules", "R/packages/web/node_modules/x",
        "R/packages/web/src"}},
      // a '/' at the end is dropped, one at the start is the start folder
      {{"--exclude=node_modules/", "--exclude=/tools", "--exclude=/dist", "true"},
       "R",
       {"R", "R/packages", "R/packages/api", "R/packages/api/dist", "R/packages/api/lib",
        "R/packages/web", "R/packages/web/dist", "R/packages/web/src"}},
      // the start folder itself is never excluded
      {{"--exclude=*", "true"}, "R", {"R"}},
      {{"--exclude=node_modules", "true"},
       "R/node_modules",
       {"R/node_modules", "R/node_modules/left-pad", "R/node_modules/left-pad/lib",
        "R/node_modules/react"}},
      {{"--exclude=node_modules", "-s", "node_modules", "-l", "true"},
       "R",
       {"R/node_modules/left-pad/lib", "R/node_modules/react"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args) + " in " + C.Cwd);
    std::remove(LogPath().c_str());
    R = Ramble(C.Args, C.Cwd);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(LoggedDirs(), C.Ran);
  }
}

// Left out as a hidden folder is: not opened at all, which a trace of the
// system calls shows. A folder below the deepest depth is not opened either.
TEST_F(Options, AnExcludedOrTooDeepFolderIsNeverOpened) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  MakeMonorepo(*this);
  std::string Trace = Base + "/trace";
  const std::pair<std::vector<std::string>, std::vector<std::string>> Cases[] = {
      {{"--exclude=node_modules", "-v"}, {"node_modules"}},
      {{"--exclude=node_modules", "-l"}, {"node_modules"}},
      {{"--exclude=packages/*/dist", "-l"}, {"dist"}},
      {{"--max-depth=1"}, {"left-pad", "react", "web", "api"}},
      {{"--max-depth=1", "-l"}, {"left-pad", "react", "web", "api"}},
  };
  for (const auto& [Switches, Never] : Cases) {
    SCOPED_TRACE(Spelled(Switches));
    std::vector<std::string> Args{
        "-f", "-qq", "-o", Trace, "-e", "trace=open,openat,openat2,chdir", RAMBLE_EXE};
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    Args.push_back("true");
    // The leak checker of the sanitizers cannot work under a tracer.
    RunResult R = RunProgram("/usr/bin/strace", Args, Tree("R"),
                             RambleEnv({{"ASAN_OPTIONS", "detect_leaks=0"}}));
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::string Calls = ReadAll(Trace);
    ASSERT_NE(Calls.find("\"packages\""), std::string::npos) << "the trace shows no opens:\n"
                                                             << Calls;
    for (const auto& Name : Never)
      for (const auto& Named : {"\"" + Name + "\"", "/" + Name + "\"", "/" + Name + "/"})
        EXPECT_EQ(Calls.find(Named), std::string::npos) << Named << ":\n" << Calls;
  }
}

TEST_F(Options, DepthsCountFromTheStartFolder) {
  MakeDirs({"S/A/A1/A11", "S/B", "S/C/.git/objects", "S/D/node_modules"});
  struct Case {
    std::vector<std::string> Args;
    Dirs Ran;
  };
  const Case Cases[] = {
      {{"--max-depth=0", "true"}, {"S"}},
      {{"--max-depth=1", "true"}, {"S", "S/A", "S/B", "S/C", "S/D"}},
      {{"--max-depth=2", "--exclude=node_modules", "true"},
       {"S", "S/A", "S/A/A1", "S/B", "S/C", "S/D"}},
      // a folder at the deepest depth with subfolders is no leaf; hidden and
      // excluded ones do not count
      {{"--max-depth=1", "-l", "true"}, {"S/B", "S/C"}},
      {{"--max-depth=1", "-l", "--exclude=node_modules", "true"}, {"S/B", "S/C", "S/D"}},
      {{"--max-depth=2", "-l", "true"}, {"S/B", "S/C", "S/D/node_modules"}},
      {{"--max-depth=3", "-l", "true"}, {"S/A/A1/A11", "S/B", "S/C", "S/D/node_modules"}},
      {{"--max-depth=0", "-l", "true"}, {}},
      // each top-level folder
      {{"--min-depth=1", "--max-depth=1", "true"}, {"S/A", "S/B", "S/C", "S/D"}},
      {{"--min-depth=2", "true"}, {"S/A/A1", "S/A/A1/A11", "S/D/node_modules"}},
      {{"--min-depth=3", "-l", "true"}, {"S/A/A1/A11"}},
      {{"--min-depth=2", "-l", "true"}, {"S/A/A1/A11", "S/D/node_modules"}},
      {{"--min-depth=2", "--max-depth=1", "true"}, {}},
      // -n names one folder, whatever the depths
      {{"-n", "--min-depth=1", "true"}, {"S"}},
      {{"-n", "--min-depth=3", "--max-depth=1", "true"}, {"S"}},
      // from a start folder given with -s
      {{"-s", "A", "--min-depth=1", "--max-depth=1", "true"}, {"S/A/A1"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args));
    std::remove(LogPath().c_str());
    RunResult R = Ramble(C.Args, "S");
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(LoggedDirs(), C.Ran);
  }
  // the echo names each folder as the walk does
  RunResult R = Ramble({"--min-depth=1", "--max-depth=1", "-v", "true"}, "S");
  EXPECT_EQ(R.Out, "C:\\S\\A->true\nC:\\S\\B->true\nC:\\S\\C->true\nC:\\S\\D->true\n");
}

// A tmpfs mounted inside the tree, in a mount namespace of the test's own.
TEST_F(Options, OneFileSystemLeavesOutFoldersOfAnother) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"T/A/in", "T/M", "T/N/m", "T/Z"});
  std::string Mount = "mount -t tmpfs none '" + Tree("T/M") + "' && mkdir '" + Tree("T/M/deep") +
                      "' && mount -t tmpfs none '" + Tree("T/N/m") + "' && ln -s M '" +
                      Tree("T/L") + "'";
  struct Case {
    std::vector<std::string> Args;
    std::string Cwd;
    Dirs Ran;
  };
  // the start inside the mount: entered once it is made, as a name leads
  const Case Cases[] = {
      {{"true"}, "T", {"T", "T/A", "T/A/in", "T/M", "T/M/deep", "T/N", "T/N/m", "T/Z"}},
      {{"--one-file-system", "true"}, "T", {"T", "T/A", "T/A/in", "T/N", "T/Z"}},
      // N's one subfolder is on another file system: N is a leaf
      {{"--one-file-system", "-l", "true"}, "T", {"T/A/in", "T/N", "T/Z"}},
      // the start folder's own file system is the one kept
      {{"--one-file-system", "true"}, "M", {"T/M", "T/M/deep"}},
      {{"--one-file-system", "-s", "M", "true"}, "T", {"T/M", "T/M/deep"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args) + " in " + C.Cwd);
    std::remove(LogPath().c_str());
    std::vector<std::string> Args{RAMBLE_EXE};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    std::string Script = C.Cwd == "T" ? Mount : Mount + " && cd " + C.Cwd;
    RunResult R = RunInMountNamespace(Script, Args, Tree("T"), RambleEnv());
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(LoggedDirs(), C.Ran);
  }
  // what lies on the other file system is never opened, not even by the
  // read-ahead of a cold tree
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  std::string Trace = Base + "/trace";
  RunResult R = RunInMountNamespace(
      Mount,
      {"/usr/bin/strace", "-f", "-qq", "-o", Trace, "-e", "trace=open,openat,openat2", RAMBLE_EXE,
       "--one-file-system", "true"},
      Tree("T"), RambleEnv({{"RAMBLE_READ_AHEAD", "always"}, {"ASAN_OPTIONS", "detect_leaks=0"}}));
  ASSERT_EQ(R.Status, 0) << R.Err;
  std::string Calls = ReadAll(Trace);
  ASSERT_NE(Calls.find("\"in\""), std::string::npos) << "the trace shows no opens:\n" << Calls;
  EXPECT_EQ(Calls.find("\"deep\""), std::string::npos) << Calls;
}

TEST_F(Options, DryRunEchoesTheCommandsAndRunsNone) {
  MakeDirs({"W/lib", "W/doc", "W/app"});
  WriteFile("W/lib/Makefile", "clean:\n");
  WriteFile("W/app/Makefile", "all:\n");
  const OutputCase Cases[] = {
      {{"--dry-run", "-m", "clean"}, "C:\\W\\lib->make clean\n"},
      {{"--dry-run", "make", "-C", "%p", "clean"},
       "C:\\W->make -C \\W clean\nC:\\W\\app->make -C \\W\\app clean\n"
       "C:\\W\\doc->make -C \\W\\doc clean\nC:\\W\\lib->make -C \\W\\lib clean\n"},
      // with -v the lines are not doubled
      {{"-v", "--dry-run", "-e", "Makefile", "exit 255"},
       "C:\\W\\app->exit 255\nC:\\W\\lib->exit 255\n"},
      {{"--dry-run", "-l", "-M", "Makefile", "all", "make", "%r"}, "C:\\W\\app->make all\n"},
      {{"--dry-run", "-n", "-s", "lib", "echo", "%s"}, "lib->echo lib\n"},
  };
  ExpectOutputs(*this, Cases, "W");
  EXPECT_TRUE(Log().empty()) << "nothing ran";
  // a command too long once expanded stops the dry run where the run stops
  const std::string Long(244, 'x');
  RunResult Cut = Ramble({"--dry-run", "echo", Long, "%p"}, "W");
  EXPECT_EQ(Cut.Status, 1);
  EXPECT_EQ(Cut.Out, "C:\\W->echo " + Long + " \\W\n");
  EXPECT_EQ(Cut.Err, "Command for C:\\W\\app is longer than 255 characters; aborting ramble\n");
  // nor is an interpreter that could not start ever tried
  WriteFile("plain", "echo ran\n");
  RunResult R = Ramble({"--dry-run", "-e", "Makefile", "true"}, "W", {{"COMSPEC", Tree("plain")}});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "C:\\W\\app->true\nC:\\W\\lib->true\n");
  EXPECT_EQ(R.Err, "");
}

TEST_F(Options, PrintListsHostPathsForOtherTools) {
  MakeDirs({"S/A/x", "S/B"});
  WriteFile("S/A/Makefile", "test:\n");
  WriteFile("S/B/Makefile", "all:\n");
  const std::string S = Tree("S");
  const OutputCase Cases[] = {
      {{"--print"}, S + "\n" + S + "/A\n" + S + "/A/x\n" + S + "/B\n"},
      {{"--print0", "-l"}, S + "/A/x" + '\0' + S + "/B" + '\0'},
      {{"--print0", "-m", "test"}, S + "/A" + '\0'},
      {{"--print", "-n", "-s", "A"}, S + "/A\n"},
      {{"--print", "-n", "-s", "D:\\"}, DriveD() + "\n"},
      // a command is taken and never expanded
      {{"--print", "-l", "echo", "%x", "%p"}, S + "/A/x\n" + S + "/B\n"},
      {{"--print", "-e", "Makefile", "make", "%q"}, S + "/A\n" + S + "/B\n"},
  };
  ExpectOutputs(*this, Cases, "S");
  EXPECT_TRUE(Log().empty()) << "nothing ran";
  // but a directory test without the values its switch waits for is the
  // usage screen, as it is without --print
  for (const std::vector<std::string>& Args : {std::vector<std::string>{"--print", "-e"},
                                               {"--print0", "-m"},
                                               {"--print", "-M"},
                                               {"--print", "-M", "Makefile"},
                                               {"-e", "--print"}}) {
    SCOPED_TRACE(Args[1]);
    RunResult R = Ramble(Args, "S");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, ShortScreenOf(RAMBLE_EXE));
  }
  EXPECT_EQ(Ramble({"--print", "-M", "Makefile", "test"}, "S").Out, S + "/A\n");
  EXPECT_EQ(Ramble({"--print", "-e", "Makefile"}, "S").Out, S + "/A\n" + S + "/B\n");
}

// A line-reading consumer must never be handed a split path.
TEST_F(Options, ANameHoldingANewlineIsEscapedByPrintWithOneWarning) {
  MakeDirs({"S/a\nb/c\nd", "S/z"});
  const std::string S = Tree("S");
  RunResult R = Ramble({"--print"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, S + "\n" + S + "/a\\nb\n" + S + "/a\\nb/c\\nd\n" + S + "/z\n");
  EXPECT_EQ(R.Err,
            "ramble: a folder's name holds a line feed, printed as \\n; "
            "--print0 prints names as they are\n");
  R = Ramble({"--print0"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, S + '\0' + S + "/a\nb" + '\0' + S + "/a\nb/c\nd" + '\0' + S + "/z" + '\0');
  EXPECT_EQ(R.Err, "");
}

// Only a line feed is written otherwise: a tab, a blank and bytes that are
// no UTF-8 are a path's own, and no name the walk lists holds a backslash,
// so a "\n" that --print writes is always a line feed.
TEST_F(Options, PrintWritesEveryOtherByteOfANameAsItIs) {
  MakeDirs({"S/t\tb", "S/sp ace", "S/\xff\xfe", "S/a\\nb"});
  const std::string S = Tree("S");
  for (const char* Option : {"--print", "--print0"}) {
    SCOPED_TRACE(Option);
    char End = Option == std::string("--print") ? '\n' : '\0';
    RunResult R = Ramble({Option}, "S");
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, S + End + S + "/sp ace" + End + S + "/t\tb" + End + S + "/\xff\xfe" + End);
    EXPECT_EQ(R.Err, "");
  }
}

// Folders the walk cannot go into: one that cannot be entered, one that
// cannot be listed, one whose path does not fit in 255 bytes.
TEST_F(Options, KeepGoingPassesOverWhatCannotBeWalkedAndSaysWhy) {
  MakeDirs({"S/A/x", "S/B/y", "S/C/z", "S/D"});
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  chmod(Tree("S/A").c_str(), 0600);
  chmod(Tree("S/B").c_str(), 0311);
  RunResult R = User.Run(*this, {"--keep-going", "-v", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out,
            "C:\\S->true\nC:\\S\\B->true\nC:\\S\\C->true\nC:\\S\\C\\z->true\nC:\\S\\D->true\n");
  EXPECT_EQ(R.Err,
            "ramble: C:\\S\\A: Permission denied, passed over\n"
            "ramble: C:\\S\\B: Permission denied, passed over\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/B", "S/C", "S/C/z", "S/D"}));
  std::remove(LogPath().c_str());
  User = AsUser(*this);
  R = User.Run(*this, {"--keep-going", "-l", "true"}, Tree("S"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/C/z", "S/D"}));
  // without it, the first stops the walk
  std::remove(LogPath().c_str());
  User = AsUser(*this);
  R = User.Run(*this, {"true"}, Tree("S"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "A: Permission denied\n");
  EXPECT_EQ(LoggedDirs(), Dirs{"S"});
  chmod(Tree("S/A").c_str(), 0755);
  chmod(Tree("S/B").c_str(), 0755);
}

TEST_F(Options, KeepGoingPassesOverAPathTooLong) {
  // 25 levels of nine characters below L: "C:\L" and those make 254
  // characters; a 26th is too deep for its path text.
  std::string Deep = "L";
  for (int I = 1; I <= 26; ++I)
    Deep += "/d" + std::string(8 - std::to_string(I).size(), '0') + std::to_string(I);
  MakeDirs({Deep + "/below", "L/next"});
  std::string Text = "C:\\" + Deep;
  for (char& C : Text)
    if (C == '/') C = '\\';
  RunResult R = Ramble({"--keep-going", "-l", "true"}, "L");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "ramble: " + Text + ": path longer than 255 bytes, passed over\n");
  EXPECT_EQ(LoggedDirs(), Dirs{"L/next"});
  std::remove(LogPath().c_str());
  R = Ramble({"-l", "true"}, "L");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "getcwd err 34: Numerical result out of range\n");
  EXPECT_EQ(LoggedDirs(), Dirs{});
}

// Fails in B with status 2, in D with 3.
const std::string Failing = "case $(pwd) in */B) exit 2;; */D) exit 3;; esac";

TEST_F(Options, FailFastStopsAtTheFirstFailureAndNamesItsFolder) {
  MakeDirs({"S/A", "S/B/in", "S/C", "S/D"});
  RunResult R = Ramble({"--fail-fast", Failing}, "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Shell returned 2 in C:\\S\\B; aborting ramble\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/B"}));
  // without it, statuses other than 255 are ignored
  std::remove(LogPath().c_str());
  R = Ramble({Failing}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/B", "S/B/in", "S/C", "S/D"}));
}

TEST_F(Options, SummaryListsTheFailedCommandsAtTheEnd) {
  MakeDirs({"S/A", "S/B/in", "S/C", "S/D"});
  const RunCase Cases[] = {
      {{"--summary", Failing},
       1,
       "2 of 6 commands failed:\n  C:\\S\\B: status 2\n  C:\\S\\D: status 3\n",
       {"S", "S/A", "S/B", "S/B/in", "S/C", "S/D"}},
      {{"--summary", "true"},
       0,
       "0 of 6 commands failed\n",
       {"S", "S/A", "S/B", "S/B/in", "S/C", "S/D"}},
      // both: the summary lists the one failure
      {{"--summary", "--fail-fast", Failing},
       1,
       "Shell returned 2 in C:\\S\\B; aborting ramble\n1 of 3 commands failed:\n  C:\\S\\B: status "
       "2\n",
       {"S", "S/A", "S/B"}},
      // a 255 stops the run as ever, and is counted
      {{"--summary", "-l", "case $(pwd) in */C) exit 255;; esac"},
       1,
       "Shell returned 255; aborting ramble\n1 of 3 commands failed:\n  C:\\S\\C: status 255\n",
       {"S/A", "S/B/in", "S/C"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Spelled(C.Args));
    std::remove(LogPath().c_str());
    RunResult R = Ramble(C.Args, "S");
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, C.Err);
    EXPECT_EQ(LoggedDirs(), C.Ran);
  }
  // an interpreter that a signal ended failed with 99, through the shell itself
  const EnvList Shell{{"COMSPEC", Base + "/none"}};
  RunResult R = Ramble({"--summary", "-n", "kill -9 $$"}, "S", Shell);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "1 of 1 commands failed:\n  C:\\S: status 99\n");
  R = Ramble({"--fail-fast", "kill -9 $$"}, "S", Shell);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Shell returned 99 in C:\\S; aborting ramble\n");
}

// Each refused with status 2 and one line, before anything runs.
TEST_F(Options, MistakesAndMixesEndTheRunWithStatus2) {
  MakeDirs({"S/A"});
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      {{"--exlude=node_modules", "true"},
       "ramble: unknown option '--exlude'; did you mean '--exclude'?\n"},
      {{"--frobnicate", "true"}, "ramble: unknown option '--frobnicate'\n"},
      {{"--excl=x", "true"}, "ramble: unknown option '--excl'; did you mean '--exclude'?\n"},
      {{"--max-depth=x", "true"},
       "ramble: option '--max-depth' takes a whole number from 0 to 2147483647, not 'x'\n"},
      {{"--max-depth=-1", "true"},
       "ramble: option '--max-depth' takes a whole number from 0 to 2147483647, not '-1'\n"},
      {{"--min-depth=99999999999", "true"},
       "ramble: option '--min-depth' takes a whole number from 0 to 2147483647, not "
       "'99999999999'\n"},
      {{"--exclude=", "true"}, "ramble: option '--exclude' takes a glob, not an empty text\n"},
      {{"--dry-run=yes", "true"}, "ramble: option '--dry-run' takes no value\n"},
      {{"true", "--max-depth"}, ""},
      {{"--max-depth"}, "ramble: option '--max-depth' needs a value (N)\n"},
      {{"--print", "-v"},
       "ramble: option '--print' and the switch -v cannot be used together: both write to standard "
       "output\n"},
      {{"-v", "--print0", "true"},
       "ramble: option '--print0' and the switch -v cannot be used together: both write to "
       "standard output\n"},
      {{"--print", "-d"},
       "ramble: option '--print' and the switch -d cannot be used together: both write to standard "
       "output\n"},
      {{"-d5", "--print0", "-l"},
       "ramble: option '--print0' and the switch -d cannot be used together: both write to "
       "standard output\n"},
      {{"-o", "--print"},
       "ramble: option '--print' and the switch -o cannot be used together: messages would go "
       "among the paths\n"},
      {{"--print0", "-o", "-l"},
       "ramble: option '--print0' and the switch -o cannot be used together: messages would go "
       "among the paths\n"},
      {{"--dry-run", "--print", "true"},
       "ramble: options '--print' and '--dry-run' cannot be used together: they print different "
       "things\n"},
      {{"--print", "--print0"},
       "ramble: options '--print' and '--print0' cannot be used together\n"},
      // a mistake wins over a request for a screen
      {{"-h", "--bogus"}, "ramble: unknown option '--bogus'\n"},
      {{"--help", "--bogus"}, "ramble: unknown option '--bogus'\n"},
  };
  for (const auto& [Args, Err] : Cases) {
    SCOPED_TRACE(Spelled(Args));
    std::remove(LogPath().c_str());
    RunResult R = Ramble(Args, "S");
    if (Err.empty()) {
      // after the command's first word it is a word of the command
      EXPECT_EQ(R.Status, 0);
      EXPECT_EQ(Log(), (std::vector<Record>{{Tree("S"), "true --max-depth"},
                                            {Tree("S/A"), "true --max-depth"}}));
      continue;
    }
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, Err);
    EXPECT_TRUE(Log().empty()) << "nothing runs";
  }
}

TEST_F(Options, EntriesThatSwitchesTakeAreNeverOptions) {
  MakeDirs({"--exclude/A"});
  RunResult R = Ramble({"-v", "-s", "--exclude", "echo", "--color", "x"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(Log(), (std::vector<Record>{{Tree("--exclude"), "echo --color x"},
                                        {Tree("--exclude/A"), "echo --color x"}}));
}

TEST_F(Options, HelpAndVersionGoToStandardOutput) {
  RunResult R = Ramble({"--help"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  ASSERT_EQ(R.Out.substr(0, DetailedScreen.size()), DetailedScreen);
  std::istringstream List(R.Out.substr(DetailedScreen.size()));
  std::string Line;
  std::getline(List, Line);
  EXPECT_EQ(Line, "");
  std::getline(List, Line);
  EXPECT_EQ(Line, "Long options (this program's own):");
  std::set<std::string> Listed;
  while (std::getline(List, Line)) {
    ASSERT_EQ(Line.substr(0, 4), "  --") << Line;
    std::string Name = Line.substr(4, Line.find_first_of(" =", 4) - 4);
    Listed.insert(Name);
    EXPECT_GT(Line.size(), 4 + Name.size() + 2) << "no help for " << Name;
  }
  for (const char* Name :
       {"help", "version", "exclude", "max-depth", "min-depth", "one-file-system", "dry-run",
        "print", "print0", "keep-going", "fail-fast", "summary"})
    EXPECT_EQ(Listed.count(Name), 1u) << Name;
  EXPECT_EQ(Ramble({"-v", "--help", "true"}).Out, R.Out);

  R = Ramble({"--version"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out.substr(0, 13), "ramble 1.5.0\n");
  EXPECT_EQ(R.Out.substr(13, 10), "Copyright ");
  EXPECT_EQ(std::count(R.Out.begin(), R.Out.end(), '\n'), 2);
  // the OS/2 switches keep their screen, on standard error, status 1
  R = Ramble({"-h"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, ShortScreenOf(RAMBLE_EXE));
  EXPECT_TRUE(Log().empty());
}

// Another tool takes what it got for the whole list: a list that could not
// be written all ends the run with status 1, as the echo does.
TEST_F(Options, OutputThatCannotBeWrittenEndsTheRunWithStatus1) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  MakeDirs({"S/A", "S/B"});
  EnvList Env = RambleEnv({{"RAMBLE_PROGRAM", RAMBLE_EXE}});
  for (const char* Given : {"--print", "--print0 -l", "--dry-run true", "--help", "--version"}) {
    SCOPED_TRACE(Given);
    RunResult R = RunProgram(
        "/bin/sh",
        {"-c", std::string("\"$RAMBLE_PROGRAM\" ") + Given + " >/dev/full; echo status $?"},
        Tree("S"), Env, 30);
    EXPECT_EQ(R.Out, "status 1\n");
    EXPECT_EQ(R.Err, "write error: No space left on device\n");
  }
  EXPECT_TRUE(Log().empty());
}

}  // namespace
