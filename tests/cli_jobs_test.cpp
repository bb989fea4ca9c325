// --jobs and --progress through the built program: the folders, the output
// and the stops of a run one at a time, with commands of different subtrees
// at once.
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using Dirs = std::vector<std::string>;

class Jobs : public CliTest {
 public:
  // Writes the script every folder's command runs: "sh <it>", with cases by
  // the folder's name.
  std::string Script(const std::string& Body) const {
    // ramble_pid: the ramble the command runs under, whatever shells lie between.
    WriteFile("../job.sh", "ramble_pid() { p=$PPID; while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != ramble ]; do "
                           "p=$(cut -d' ' -f4 /proc/$p/stat); done; echo $p; }\n" + Body);
    return "sh " + Base + "/job.sh";
  }
  // Runs Shell through /bin/sh in the tree's folder Rel, with $RAMBLE the
  // program and $BASE the test's folder, in ramble's environment.
  RunResult Shell(const std::string& Text, const std::string& Rel = "") const {
    return RunProgram("/bin/sh", {"-c", Text}, Tree(Rel),
                      RambleEnv({{"RAMBLE", RAMBLE_EXE}, {"BASE", Base}}));
  }
  std::vector<std::string> SortedDirs() const {
    Dirs D = LoggedDirs();
    std::sort(D.begin(), D.end());
    return D;
  }
  void Clear() const { std::remove(LogPath().c_str()); }
  // Runs "--jobs=2 [--keep-going] [Switches] <Script(Body)>" in a tree of
  // Folders, S and below, each with an empty file "flag", that the user of
  // the permission cases owns, as that user.
  RunResult RunAsOwner(AsUser& User, const Dirs& Folders, const std::string& Body, bool KeepGoing,
                       const std::vector<std::string>& Switches = {}) {
    std::system(("rm -rf '" + Tree("S") + "'").c_str());
    Clear();
    MakeDirs(Folders);
    for (const std::string& F : Folders)
      for (size_t End = F.size(); End != std::string::npos && End > 0; End = F.rfind('/', End - 1))
        WriteFile(F.substr(0, End) + "/flag", "");
    if (geteuid() == 0) {
      EXPECT_EQ(std::system(("chown -R 65534:65534 '" + Tree("S") + "'").c_str()), 0);
    }
    std::string Command = Script(Body);
    User = AsUser(*this);
    std::vector<std::string> Args{"--jobs=2"};
    if (KeepGoing) Args.push_back("--keep-going");
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    Args.push_back(Command);
    return User.Run(*this, Args, Tree("S"));
  }
};

// How a run that meets a folder it may not enter ends.
struct EntryCase {
  bool KeepGoing;
  const char* Err;
  Dirs Ran;
};

// A tree whose commands add and remove their own subfolders, some slow so
// that commands end out of the walk's order, one failing.
const char FolderJob[] = R"(n=$(basename "$PWD")
[ -e grow ] && mkdir -p new/deeper
[ -e prune ] && rm -rf doomed
[ -e slow ] && sleep 0.3
echo "out $n"
echo "err $n" >&2
[ -e fail ] && exit 3
exit 0
)";

void MakeChangingTree(const Jobs& T) {
  T.MakeDirs({"S/A/A1", "S/B/doomed/x", "S/B/keep", "S/C/C1/C2", "S/D/.hidden", "S/D/D1", "S/E"});
  T.WriteFile("S/A/grow", "");
  T.WriteFile("S/A/slow", "");
  T.WriteFile("S/B/prune", "");
  T.WriteFile("S/C/fail", "");
  T.WriteFile("S/D/D1/slow", "");
  T.WriteFile("S/E/marker", "");
  T.MakeLink("S/L", T.Tree("S/A"));
}

TEST_F(Jobs, SameFoldersAndOutputAsOneAtATime) {
  const std::vector<std::vector<std::string>> Cases = {
      {}, {"-v"}, {"-l"}, {"-o", "-v"}, {"--max-depth=2"}, {"--min-depth=2"},
      {"--exclude=B"}, {"-e", "marker"}, {"--summary"}, {"-d"},
  };
  for (const auto& Switches : Cases) {
    std::vector<RunResult> Results;
    std::vector<Dirs> Visited;
    for (const char* J : {"--jobs=1", "--jobs=4"}) {
      std::system(("rm -rf '" + Tree("S") + "'").c_str());
      Clear();
      MakeChangingTree(*this);
      std::vector<std::string> Args = {J};
      Args.insert(Args.end(), Switches.begin(), Switches.end());
      Args.push_back(Script(FolderJob));
      Results.push_back(Ramble(Args, "S"));
      Visited.push_back(SortedDirs());
    }
    std::string Name = Switches.empty() ? "(none)" : Switches[0];
    EXPECT_EQ(Results[0].Status, Results[1].Status) << Name;
    EXPECT_EQ(Results[0].Out, Results[1].Out) << Name;
    EXPECT_EQ(Results[0].Err, Results[1].Err) << Name;
    EXPECT_EQ(Visited[0], Visited[1]) << Name;
    if (!Switches.empty()) continue;
    // The folders a command made were walked, those it removed were not.
    EXPECT_NE(std::find(Visited[1].begin(), Visited[1].end(), "S/A/new/deeper"), Visited[1].end());
    EXPECT_EQ(std::find(Visited[1].begin(), Visited[1].end(), "S/B/doomed"), Visited[1].end());
  }
}

// The walk's own lines about a folder (a warning of its expansion, -d's
// lines of it) come in the folder's turn, before its output, and -d5's lines
// of a listing after its folder's output, whatever ends first. The listing is
// read whole in a parallel run, so those lines are the run one at a time's in
// another order.
TEST_F(Jobs, TheWalksLinesComeInTheirFoldersTurn) {
  MakeDirs({"S/A/A1", "S/B/B1"});
  std::string Command = "case %p in *A) sleep 0.3;; esac; echo err %p >&2 %z";
  for (const char* Debug : {"-v", "-d"}) {
    RunResult One = Ramble({"--jobs=1", Debug, Command}, "S");
    for (int I = 0; I < 2; ++I) {
      RunResult Many = Ramble({"--jobs=3", Debug, Command}, "S");
      EXPECT_EQ(Many.Status, 0);
      EXPECT_EQ(Many.Out, One.Out) << Debug;
      EXPECT_EQ(Many.Err, One.Err) << Debug;
    }
  }
  RunResult Listed = Ramble({"--jobs=3", "-d5", Command}, "S");
  // B's listing is read while A runs.
  size_t OfA = Listed.Err.find("err SA %z\n"), ListingOfA = Listed.Err.find("name=A1");
  ASSERT_NE(ListingOfA, std::string::npos) << Listed.Err;
  EXPECT_LT(OfA, ListingOfA) << Listed.Err;
  EXPECT_LT(ListingOfA, Listed.Err.find("CurrDir=C:\\S\\A\\A1")) << Listed.Err;
  EXPECT_LT(Listed.Err.find("err SAA1 %z\n"), Listed.Err.find("name=B1")) << Listed.Err;
}

// Random trees whose commands print on both streams, some slow, some
// failing, some adding or removing their own subfolders: every byte of
// both streams and the status as one at a time, and with -o, both streams
// to one file, in the order written.
void MakeRandomTree(const Jobs& T, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<std::string> Made;
  std::function<void(const std::string&, int)> Grow = [&](const std::string& At, int Depth) {
    Made.push_back(At);
    if (Depth > 4) return;
    int Count = static_cast<int>(Random() % (Depth < 3 ? 5 : 3));
    for (int I = 0; I < Count; ++I)
      Grow(At + "/" + static_cast<char>('a' + Random() % 8) + std::to_string(I), Depth + 1);
  };
  Grow("S", 0);
  T.MakeDirs(Made);
}

const char RandomJob[] = R"(n=$(basename "$PWD"); h=$(printf %s "$PWD" | cksum | cut -d' ' -f1)
case $((h % 7)) in 0) mkdir -p "new$n/x";; 1) rm -rf ./*/;; 2) sleep 0.0$((h % 9));; esac
i=0; while [ $i -lt $((h % 5)) ]; do echo "o $n $i"; echo "e $n $i" >&2; i=$((i+1)); done
[ $((h % 7)) -eq 3 ] && head -c $((h % 300000)) /dev/zero | tr '\0' z
[ $((h % 7)) -eq 4 ] && exit 2
exit 0
)";

TEST_F(Jobs, RandomTreesGiveTheBytesOfOneAtATime) {
  const std::vector<std::vector<std::string>> Cases = {
      {}, {"-v"}, {"-l"}, {"--summary"}, {"--max-depth=2", "-v"}, {"--keep-going"},
  };
  for (unsigned Seed : {1u, 2u, 3u}) {
    for (const auto& Switches : Cases) {
      std::vector<RunResult> Results;
      for (const char* J : {"--jobs=1", "--jobs=8"}) {
        std::system(("rm -rf '" + Tree("S") + "'").c_str());
        MakeRandomTree(*this, Seed);
        std::vector<std::string> Args = {J};
        Args.insert(Args.end(), Switches.begin(), Switches.end());
        Args.push_back(Script(RandomJob));
        Results.push_back(Ramble(Args, "S"));
      }
      std::string Name = std::to_string(Seed) + (Switches.empty() ? "" : " " + Switches[0]);
      EXPECT_EQ(Results[0].Status, Results[1].Status) << Name;
      EXPECT_TRUE(Results[0].Out == Results[1].Out) << Name;
      EXPECT_EQ(Results[0].Err, Results[1].Err) << Name;
    }
    std::vector<std::string> Joined;
    for (const char* J : {"--jobs=1", "--jobs=8"}) {
      std::system(("rm -rf '" + Tree("S") + "'").c_str());
      MakeRandomTree(*this, Seed);
      Shell("\"$RAMBLE\" " + std::string(J) + " -o -v " + Script(RandomJob) + " > \"$BASE/both\" 2>&1",
            "S");
      Joined.push_back(ReadAll(Base + "/both"));
    }
    EXPECT_GT(Joined[0].size(), 0u);
    EXPECT_TRUE(Joined[0] == Joined[1]) << Seed;
  }
}

TEST_F(Jobs, JobsOfOneIsTheRunWithoutIt) {
  MakeDirs({"S/A/A1", "S/B"});
  std::string Command = Script(FolderJob);
  RunResult Without = Ramble({"-v", "-d", Command}, "S");
  RunResult One = Ramble({"--jobs=1", "-v", "-d", Command}, "S");
  EXPECT_EQ(Without.Status, One.Status);
  EXPECT_EQ(Without.Out, One.Out);
  EXPECT_EQ(Without.Err, One.Err);
}

TEST_F(Jobs, OptionsRefusedOrRead) {
  MakeDirs({"S"});
  for (const char* Bad : {"--jobs=0", "--jobs=1025", "--jobs=two", "--jobs=", "--progress=1"}) {
    RunResult R = Ramble({Bad, "true"}, "S");
    EXPECT_EQ(R.Status, 2) << Bad;
    EXPECT_NE(R.Err.find("ramble: option '--"), std::string::npos) << Bad << R.Err;
    EXPECT_TRUE(Log().empty()) << Bad;
  }
  // Its value only after '=': the next word is the command. From 1 to 1024.
  for (const char* Good : {"--jobs", "--jobs=1", "--jobs=1024"}) {
    RunResult R = Ramble({Good, "echo", "ran"}, "S");
    EXPECT_EQ(R.Status, 0) << Good << R.Err;
    EXPECT_EQ(R.Out, "ran\n") << Good;
  }
}

// --jobs alone runs as many commands at once as the processors the process
// may use: three here, whether the machine has a few processors or more
// than a cpu_set_t holds. Four siblings wait until three have begun, then
// linger; each says how many ran when it began, so the most is three
// exactly, neither fewer (they would wait in vain) nor more.
TEST_F(Jobs, AloneRunsAsManyAsTheProcessorsItMayUse) {
  cpu_set_t Mine;
  if (sched_getaffinity(0, sizeof Mine, &Mine) != 0 || !CPU_ISSET(0, &Mine) || !CPU_ISSET(1, &Mine) ||
      !CPU_ISSET(2, &Mine) || access("/usr/bin/taskset", X_OK) != 0)
    GTEST_SKIP() << "processors 0 to 2 and taskset are needed";
  MakeDirs({"S/A", "S/B", "S/C", "S/D"});
  std::string Command = Script(R"sh(n=$(basename "$PWD"); touch "$BASE/run.$n" "$BASE/began.$n"
seen=$(ls "$BASE" | grep -c '^run\.'); i=0
while [ "$(ls "$BASE" | grep -c '^began\.')" -lt 3 ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
sleep 0.5; rm "$BASE/run.$n"; echo "$seen"
)sh");
  struct Row {
    const char* Machine;
    std::vector<std::string> Program;
    EnvList Env;
  } Rows[] = {
      {"three of this machine's", {"/usr/bin/taskset", "-c", "0-2", RAMBLE_EXE}, RambleEnv({{"BASE", Base}})},
      {"three of 4096", {RAMBLE_EXE}, Interposed(*this, {{"BASE", Base}, {"RAMBLE_SHIM_PROCESSORS", "3"}})},
  };
  for (const auto& R : Rows) {
    for (const auto& Entry : std::filesystem::directory_iterator(Base))
      if (Entry.path().filename().string().find("began.") == 0) std::filesystem::remove(Entry.path());
    std::vector<std::string> Args(R.Program.begin() + 1, R.Program.end());
    for (const char* A : {"--jobs", "--min-depth=1"}) Args.push_back(A);
    Args.push_back(Command);
    RunResult Run = RunProgram(R.Program[0], Args, Tree("S"), R.Env, 60);
    EXPECT_EQ(Run.Status, 0) << R.Machine << Run.Err;
    std::istringstream Lines(Run.Out);
    int Most = 0;
    for (int Seen; Lines >> Seen;) Most = std::max(Most, Seen);
    EXPECT_EQ(Most, 3) << R.Machine << ": " << Run.Out;
  }
}

// The output of each folder whole and in the walk's order, while the one
// the cursor waits on flows as it comes: B goes on only once A's first line
// has reached the file ramble writes, and A only once B has seen it.
TEST_F(Jobs, TheEarliestCommandRunningFlows) {
  MakeDirs({"S/A", "S/B"});
  std::string Command = Script(R"(n=$(basename "$PWD"); i=0
case $n in
A) echo first
   while [ ! -e "$BASE/seen" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
   [ -e "$BASE/seen" ] && echo saw || echo unseen;;
B) while ! grep -q first "$BASE/out" && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
   touch "$BASE/seen"; echo b;;
esac
)");
  RunResult R = Shell("\"$RAMBLE\" --jobs=2 " + Command + " > \"$BASE/out\"", "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadAll(Base + "/out"), "first\nsaw\nb\n");
}

// B ends first and prints more than is held in memory, on both streams,
// while A, before it in the walk, still runs.
TEST_F(Jobs, OutputHeldBeyondMemoryComesWholeInItsTurn) {
  MakeDirs({"S/A", "S/B", "S/C"});
  std::string Command = Script(R"(case $(basename "$PWD") in
A) sleep 0.5; echo a; echo a2 >&2;;
B) head -c 300000 /dev/zero | tr '\0' o; echo; echo E >&2; head -c 300000 /dev/zero | tr '\0' p; echo;;
C) echo c;;
esac
)");
  for (const char* Join : {"-v", "-o"}) {
    RunResult One = Ramble({"--jobs=1", Join, Command}, "S");
    RunResult Many = Ramble({"--jobs=3", Join, Command}, "S");
    EXPECT_EQ(Many.Status, 0);
    EXPECT_GT(Many.Out.size(), 600000u);
    EXPECT_EQ(One.Out, Many.Out) << Join;
    EXPECT_EQ(One.Err, Many.Err) << Join;
  }
}

// Output held within what memory may hold takes no file: with none to be
// had, nothing is said.
TEST_F(Jobs, SmallOutputHeldTakesNoFile) {
  MakeDirs({"S/A", "S/B", "S/C", "S/D", "S/E"});
  std::string Command = Script(R"(n=$(basename "$PWD"); [ "$n" = A ] && sleep 0.3; echo "$n"
)");
  RunResult R = Ramble({"--jobs=4", Command}, "S", {{"TMPDIR", Base + "/none"}});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "S\nA\nB\nC\nD\nE\n");
  EXPECT_EQ(R.Err, "");
}

// 100 MiB from one folder, held while the folder before it runs: the
// memory ramble takes stays small, read off its own peak when C runs.
TEST_F(Jobs, HeldOutputTakesLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers keep freed memory aside";
#endif
  MakeDirs({"S/A", "S/B", "S/C"});
  std::string Command = Script(R"(i=0; case $(basename "$PWD") in
A) while [ ! -e "$BASE/measured" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done;;
B) head -c 104857600 /dev/zero;;
C) grep VmHWM /proc/$(ramble_pid)/status > "$BASE/hwm"; touch "$BASE/measured";;
esac
)");
  RunResult R = Shell("\"$RAMBLE\" --jobs=2 " + Command + " | wc -c > \"$BASE/count\"", "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(std::atol(ReadAll(Base + "/count").c_str()), 104857600L);
  std::string Hwm = ReadAll(Base + "/hwm");
  ASSERT_NE(Hwm.find("VmHWM:"), std::string::npos) << Hwm;
  long Kb = std::atol(Hwm.c_str() + Hwm.find(':') + 1);
  EXPECT_GT(Kb, 0);
  EXPECT_LT(Kb, 20 * 1024) << Hwm;
}

// No room for the temporary file: the output is held in memory rather than
// lost, and that is said once.
TEST_F(Jobs, HeldOutputWithNoRoomOnDiskStaysInMemory) {
  if (std::string Why = NoMountNamespace(*this); !Why.empty()) GTEST_SKIP() << Why;
  MakeDirs({"S/A", "S/B", "S/C", "../small"});
  std::string Command = Script(R"(i=0; case $(basename "$PWD") in
A) while [ ! -e "$BASE/done" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; echo a;;
B|C) head -c 1048576 /dev/zero | tr '\0' b; echo; touch "$BASE/done";;
esac
)");
  EnvList Env = RambleEnv({{"TMPDIR", Base + "/small"}, {"BASE", Base}});
  RunResult R = RunInMountNamespace("mount -t tmpfs -o size=64k none '" + Base + "/small' || exit 99",
                                    {RAMBLE_EXE, "--jobs=3", Command}, Tree("S"), Env);
  if (R.Status == 99) GTEST_SKIP() << "no tmpfs can be mounted here: " << R.Err;
  EXPECT_EQ(R.Status, 0);
  std::string Line(1048576, 'b');
  EXPECT_TRUE(R.Out == "a\n" + Line + "\n" + Line + "\n") << R.Out.size();
  EXPECT_EQ(R.Err, "ramble: no room for held output: No space left on device; held in memory\n");
}

// Small outputs held are kept in memory, however many outputs came and
// went before them: no temporary file is asked for, so with none to be had
// nothing is said.
TEST_F(Jobs, SmallHeldOutputNeedsNoTemporaryFile) {
  MakeDirs({"S/A", "S/B", "S/C", "S/D"});
  std::string Command = Script("case $(basename \"$PWD\") in A) sleep 0.3;; esac; echo hi\n");
  RunResult R = Ramble({"--jobs=3", Command}, "S", {{"TMPDIR", Base + "/none"}});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "hi\nhi\nhi\nhi\nhi\n");
  EXPECT_EQ(R.Err, "");
}

// 255, or any failure under --fail-fast: nothing starts after it (D, and
// the subfolders of A and B), what ran is written in the walk's order, then
// the reason. B is the one to end first.
TEST_F(Jobs, AStopWaitsForWhatRunsAndWritesItAll) {
  MakeDirs({"S/A/A1", "S/B/B1", "S/C", "S/D"});
  struct Case {
    std::vector<std::string> Args;
    int Code;
    std::string Said;
  };
  const std::vector<Case> Cases = {
      {{}, 255, "Shell returned 255; aborting ramble\n"},
      {{"--fail-fast"}, 3, "Shell returned 3 in C:\\S\\B; aborting ramble\n"},
  };
  for (const Case& C : Cases) {
    Clear();
    std::string Command = Script("case $(basename \"$PWD\") in\nA) sleep 0.3; echo a;;\n"
                                 "B) echo b; exit " + std::to_string(C.Code) +
                                 ";;\nC) sleep 0.6; echo c;;\nD) echo d;;\nesac\n");
    std::vector<std::string> Args = {"--jobs=3"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    Args.push_back(Command);
    RunResult R = Ramble(Args, "S");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "a\nb\nc\n");
    EXPECT_EQ(R.Err, C.Said);
    EXPECT_EQ(SortedDirs(), (Dirs{"S", "S/A", "S/B", "S/C"}));
  }
}

// Two failures, the later in the walk's order ending first: the stop names
// the earlier, as the run one at a time does, which never gets to the other.
TEST_F(Jobs, AStopNamesTheEarliestFailureInTheWalksOrder) {
  MakeDirs({"S/A", "S/B"});
  std::string Command =
      Script("case $(basename \"$PWD\") in\nA) sleep 0.4; exit 3;;\nB) exit 4;;\nesac\n");
  RunResult One = Ramble({"--jobs=1", "--fail-fast", Command}, "S");
  RunResult Many = Ramble({"--jobs=2", "--fail-fast", Command}, "S");
  EXPECT_EQ(One.Err, "Shell returned 3 in C:\\S\\A; aborting ramble\n");
  EXPECT_EQ(Many.Status, 1);
  EXPECT_EQ(Many.Err, One.Err);
}

// Ctrl-C reaches ramble (here from A's command alone): nothing more starts,
// what ran is written, and the signal ends ramble as it ends a run one at a
// time.
TEST_F(Jobs, AnInterruptEndsTheRunOnceWhatRanIsWritten) {
  MakeDirs({"S/A", "S/B", "S/C"});
  std::string Command = Script(R"(case $(basename "$PWD") in
A) kill -INT $(ramble_pid); sleep 0.2; echo a;;
B) sleep 0.4; echo b;;
C) echo c;;
esac
)");
  RunResult R = Ramble({"--jobs=2", Command}, "S");
  EXPECT_EQ(R.Status, 128 + SIGINT);
  EXPECT_EQ(R.Out, "a\nb\n");
  EXPECT_EQ(SortedDirs(), (Dirs{"S", "S/A", "S/B"}));
}

// A second Ctrl-C ends ramble at once, as the first ends a run one at a
// time, though a command that ignores it still runs: A sees ramble gone
// only after ramble has ended.
TEST_F(Jobs, ASecondInterruptEndsTheRunAtOnce) {
  MakeDirs({"S/A", "S/B"});
  std::string Command = Script(R"(case $(basename "$PWD") in
A) trap '' INT; r=$(ramble_pid); kill -INT $r; sleep 0.2; kill -INT $r; i=0
   while kill -0 $r 2>/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
   touch "$BASE/outlived";;
esac
)");
  RunResult R = Ramble({"--jobs=2", Command}, "S", {{"BASE", Base}});
  struct stat St;
  bool Outlived = stat((Base + "/outlived").c_str(), &St) == 0;
  EXPECT_EQ(R.Status, 128 + SIGINT);
  EXPECT_FALSE(Outlived);
  for (int I = 0; I < 100 && stat((Base + "/outlived").c_str(), &St) != 0; ++I) usleep(50000);
}

// Another signal that ends ramble ends it at once, as one at a time: what
// is held is lost, and a command still running meets a broken pipe at its
// next write.
TEST_F(Jobs, ATerminationEndsTheRunAtOnce) {
  MakeDirs({"S/A", "S/B"});
  std::string Command = Script(R"(case $(basename "$PWD") in
A) kill -TERM $(ramble_pid); sleep 0.3; echo late; touch "$BASE/wrote";;
B) echo b;;
esac
)");
  RunResult R = Ramble({"--jobs=2", Command}, "S", {{"BASE", Base}});
  EXPECT_EQ(R.Status, 128 + SIGTERM);
  EXPECT_EQ(R.Out, "");
  usleep(600000);
  struct stat St;
  EXPECT_NE(stat((Base + "/wrote").c_str(), &St), 0);
}

TEST_F(Jobs, FewHandlesRunFewerCommandsToTheEnd) {
  std::vector<std::string> Made;
  for (int I = 0; I < 40; ++I)
    for (int J = 0; J < 3; ++J) Made.push_back("S/d" + std::to_string(I) + "/e" + std::to_string(J) + "/f");
  MakeDirs(Made);
  RunResult One = Ramble({"echo %p"}, "S");
  ASSERT_EQ(One.Status, 0);
  for (const char* Limit : {"128", "40"}) {
    RunResult R = Shell(std::string("ulimit -n ") + Limit + "; exec \"$RAMBLE\" --jobs=16 'echo %p'", "S");
    EXPECT_EQ(R.Status, 0) << Limit << R.Err;
    EXPECT_EQ(R.Out, One.Out) << Limit;
    // said once, where it is said
    size_t Said = R.Err.find("ramble: too few handles for 16 commands at once");
    if (Said != std::string::npos) {
      EXPECT_EQ(R.Err.find("ramble: too few", Said + 1), std::string::npos);
    }
    if (std::string(Limit) == "40") {
      EXPECT_NE(Said, std::string::npos) << R.Err;
    }
  }
  // Too few even for one command beside the folders held: a stop, as one at
  // a time out of handles.
  RunResult R = Shell("ulimit -n 12; exec \"$RAMBLE\" --jobs=16 'echo %p'", "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_NE(R.Err.find("Too many open files"), std::string::npos) << R.Err;
}

// A command is over when its process ends, whatever it left running in the
// background with its output.
TEST_F(Jobs, WhatACommandLeavesBehindIsNotWaitedFor) {
  MakeDirs({"S/A"});
  RunResult R = Ramble({"--jobs=2", "(sleep 2; echo late) & echo now"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "now\nnow\n");
}

// A limit on processes too low for N commands at once: as many run as it
// allows, which is said once, and the run goes to its end as one at a time.
// The threads that start the commands count against it too: those it has
// no room for are not made, and one whose start finds no process gives its
// place to a command; at the tightest, one command at a time and no helper.
TEST_F(Jobs, FewProcessesRunFewerCommandsToTheEnd) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "a limit on processes binds only a user that is not root, made by setpriv";
  MakeDirs({"S/d1", "S/d2", "S/d3", "S/d4", "S/d5", "S/d6", "S/d7"});
  // The build folder may be closed to that user: the program is copied.
  const std::string Program = Base + "/ramble";
  std::filesystem::copy_file(RAMBLE_EXE, Program);
  std::system(("chmod -R a+rwX '" + Base + "'").c_str());
  // The helpers that read ahead are threads, which the limit counts too.
  EnvList Env =
      RambleEnv({{"COMSPEC", ""}, {"RAMBLE", Program}, {"RAMBLE_READ_AHEAD", "never"}});
  RunResult One = Ramble({"echo %p"}, "S", {{"COMSPEC", ""}});
  for (const char* Limit : {"4", "2"}) {
    // Each command one process: the shell ends in sleep rather than wait
    // for it. A user of its own, whose processes only this case counts.
    std::string Id = std::to_string(200000 + getpid() % 100000 + std::atoi(Limit));
    RunResult R = RunProgram("/usr/bin/setpriv",
                             {"--reuid=" + Id, "--regid=" + Id, "--clear-groups", "bash", "-c",
                              std::string("ulimit -u ") + Limit +
                                  " && exec \"$RAMBLE\" --jobs=8 'echo %p; exec sleep 0.2'"},
                             Tree("S"), Env);
    EXPECT_EQ(R.Status, 0) << Limit << R.Err;
    EXPECT_EQ(R.Out, One.Out) << Limit;
    EXPECT_EQ(R.Err.rfind("ramble: too few processes for 8 commands at once; running ", 0), 0u)
        << Limit << R.Err;
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << Limit << R.Err;
    if (std::string(Limit) == "2") {
      EXPECT_EQ(R.Err, "ramble: too few processes for 8 commands at once; running 1\n");
    }
  }
}

// A folder entered and waiting for its turn is swapped, by a process of
// its own, for a link to a folder outside the tree, or for that folder
// itself, or is moved out of the tree, alone or with a link left in its
// place: no command runs outside, and the run stops as its entry would.
TEST_F(Jobs, AQueuedFolderSwappedIsNeverRunIn) {
  for (const char* Swap : {"mv ../E ../E.gone; ln -s \"$BASE/outside\" ../E",
                           "mv ../E ../E.gone; mv \"$BASE/outside\" ../E",
                           "mv ../E \"$BASE/outside/E\"",
                           "mv ../E \"$BASE/outside/E\"; ln -s \"$BASE/outside/E\" ../E"}) {
    std::system(("rm -rf '" + Tree("S") + "' '" + Base + "/outside'").c_str());
    Clear();
    MakeDirs({"S/A", "S/B", "S/C", "S/D", "S/E", "../outside"});
    std::string Command = Script(std::string("case $(basename \"$PWD\") in\nA) (") + Swap +
                                 ") & wait; sleep 0.2;;\nB) sleep 0.2;;\nesac\ntouch ran\n");
    RunResult R = Ramble({"--jobs=2", Command}, "S", {{"BASE", Base}});
    EXPECT_EQ(R.Status, 1) << Swap;
    EXPECT_NE(R.Err.find("E: "), std::string::npos) << R.Err;
    struct stat St;
    EXPECT_NE(stat((Base + "/outside/ran").c_str(), &St), 0) << Swap;
    EXPECT_NE(stat((Base + "/outside/E/ran").c_str(), &St), 0) << Swap;
    EXPECT_NE(stat(Tree("S/E/ran").c_str(), &St), 0) << Swap;
    for (const std::string& D : LoggedDirs()) EXPECT_EQ(D.rfind("S", 0), 0u) << D;
  }
}

TEST_F(Jobs, AQueuedFolderSwappedIsPassedOverUnderKeepGoing) {
  MakeDirs({"S/A", "S/B", "S/C", "S/D", "S/E", "../outside"});
  std::string Command = Script("case $(basename \"$PWD\") in\nA) (mv ../E ../E.gone; "
                               "ln -s \"$BASE/outside\" ../E) & wait; sleep 0.2;;\nB) sleep 0.2;;\nesac\n"
                               "basename \"$PWD\"\n");
  RunResult R = Ramble({"--jobs=2", "--keep-going", Command}, "S", {{"BASE", Base}});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "S\nA\nB\nC\nD\n");
  EXPECT_EQ(R.Err, "ramble: C:\\S\\E: Not a directory, passed over\n");
}

// A command that takes away the right to enter its own folder but leaves it
// readable: the folder is listed, and going back to it to enter a subfolder
// stops the run with its path, or passes it over under --keep-going, as one
// at a time; the folders beside it are walked all the same.
TEST_F(Jobs, AFolderWhoseCommandTookAwayTheRightToEnterItIsLeftAsOneAtATime) {
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  const EntryCase Cases[] = {
      {false, "C:\\S\\a: Permission denied\n", {"S", "S/a", "S/d"}},
      {true, "ramble: C:\\S\\a: Permission denied, passed over\n", {"S", "S/a", "S/d", "S/d/e"}},
  };
  for (const EntryCase& C : Cases) {
    SCOPED_TRACE(C.KeepGoing ? "--keep-going" : "without --keep-going");
    // d waits for a's listing, so that its subfolder comes after it.
    RunResult R = RunAsOwner(User, {"S/a/b", "S/a/c", "S/d/e"},
                             "case $(basename \"$PWD\") in\na) chmod 600 .;;\nd) sleep 0.3;;\nesac\n",
                             C.KeepGoing);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, C.Err);
    EXPECT_EQ(SortedDirs(), C.Ran);
    chmod(Tree("S/a").c_str(), 0755);
  }
}

// A folder entered and waiting for its turn, whose right to be entered a
// command of a sibling takes away: the run stops as its entry would, or
// passes it over under --keep-going, and neither its listing under -l nor
// its directory test nor the start of its command is tried; what ran
// before is written.
TEST_F(Jobs, AQueuedFolderThatMayNoLongerBeEnteredIsLeftAsItsEntryWouldBe) {
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  struct Case {
    std::vector<std::string> Switches;
    EntryCase Ends;
  };
  const char Stop[] = "x: Permission denied\n";
  const char PassOver[] = "ramble: C:\\S\\b\\x: Permission denied, passed over\n";
  const Case Cases[] = {
      {{}, {false, Stop, {"S", "S/a", "S/b", "S/b/f"}}},
      {{}, {true, PassOver, {"S", "S/a", "S/b", "S/b/f", "S/b/y"}}},
      {{"-e", "flag"}, {false, Stop, {"S", "S/a", "S/b", "S/b/f"}}},
      {{"-e", "flag"}, {true, PassOver, {"S", "S/a", "S/b", "S/b/f", "S/b/y"}}},
      {{"-l"}, {false, Stop, {"S/a", "S/b/f"}}},
      {{"-l"}, {true, PassOver, {"S/a", "S/b/f", "S/b/y"}}},
  };
  for (const char* Mode : {"000", "600"}) {
    for (const Case& C : Cases) {
      std::string Trace = Mode;
      for (const std::string& A : C.Switches) Trace += " " + A;
      SCOPED_TRACE(Trace + (C.Ends.KeepGoing ? " --keep-going" : ""));
      // a holds the other place, so that x waits while f runs.
      RunResult R = RunAsOwner(User, {"S/a", "S/b/f", "S/b/x/sub", "S/b/y"},
                               std::string("n=$(basename \"$PWD\")\necho $n\ncase $n in\na) sleep 0.5;;\n"
                                           "f) chmod ") + Mode + " ../x;;\nesac\n",
                               C.Ends.KeepGoing, C.Switches);
      EXPECT_EQ(R.Status, 1);
      EXPECT_EQ(R.Err, C.Ends.Err);
      EXPECT_EQ(SortedDirs(), C.Ends.Ran);
      std::string Names;
      for (const std::string& D : C.Ends.Ran) Names += D.substr(D.rfind('/') + 1) + "\n";
      EXPECT_EQ(R.Out, Names);
      chmod(Tree("S/b/x").c_str(), 0755);
    }
  }
}

// A working folder below one its user may not search: the command of the
// start runs there as it stands, as one at a time; the way back to it by
// its path fails as it does there, before a subfolder or at the end.
TEST_F(Jobs, AStartBelowAFolderThatMayNotBeSearchedRunsItsCommandAsOneAtATime) {
  if (geteuid() != 0) GTEST_SKIP() << "a working folder closed above to its user is left by root";
  AsUser User(*this);
  if (!User.Skip.empty()) GTEST_SKIP() << User.Skip;
  struct Case {
    const char* Start;
    int Status;
    const char* Err;
  };
  const Case Cases[] = {
      {"P/S/leaf", 0, "C:\\P\\S\\leaf: Permission denied\n"},
      {"P/S", 1, "C:\\P\\S: Permission denied\n"},
  };
  MakeDirs({"P/S/leaf"});
  ASSERT_EQ(chmod(Tree("P").c_str(), 0), 0);
  for (const Case& C : Cases) {
    for (const char* Jobs : {"--jobs=1", "--jobs=2"}) {
      SCOPED_TRACE(std::string(C.Start) + " " + Jobs);
      Clear();
      User = AsUser(*this);
      RunResult R = User.Run(*this, {Jobs, "echo ran"}, Tree(C.Start));
      EXPECT_EQ(R.Status, C.Status);
      EXPECT_EQ(R.Out, "ran\n");
      EXPECT_EQ(R.Err, C.Err);
      EXPECT_EQ(LoggedDirs(), Dirs{C.Start});
    }
  }
  chmod(Tree("P").c_str(), 0755);
}

TEST_F(Jobs, AnInterpreterThatCannotStartStopsTheRun) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("../noexec", "#!/bin/sh\n");
  RunResult R = Ramble({"--jobs=2", "true"}, "S", {{"COMSPEC", Base + "/noexec"}});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Shell for C:\\S not started: Permission denied; aborting ramble\n");
}

// What a command leaves running in the background with its output is not
// waited for: what it writes later is lost, and the write meets a broken
// pipe, which ends it, unless it sent its output elsewhere.
TEST_F(Jobs, WhatACommandLeavesInTheBackgroundIsNotWaitedFor) {
  MakeDirs({"S/A"});
  std::string Command = "case %p in *A) (sleep 0.3; echo late; touch lived) & "
                        "(sleep 0.3; touch elsewhere) >/dev/null 2>&1 & echo now;; esac";
  RunResult R = Ramble({"--jobs=2", Command}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "now\n");
  struct stat St;
  for (int I = 0; I < 40 && stat(Tree("S/A/elsewhere").c_str(), &St) != 0; ++I) usleep(50000);
  usleep(100000);
  EXPECT_EQ(stat(Tree("S/A/elsewhere").c_str(), &St), 0);
  EXPECT_NE(stat(Tree("S/A/lived").c_str(), &St), 0);
}

// ramble writes the commands' output itself: an output it cannot write
// fails the run as its own lines do, and a pipe whose reader has gone ends
// ramble by SIGPIPE at its next write, whatever still runs.
TEST_F(Jobs, AnOutputThatCannotBeWrittenEndsTheRun) {
  MakeDirs({"S/A", "S/B", "S/C"});
  RunResult Full = Shell("\"$RAMBLE\" --jobs=2 'echo %p' > /dev/full", "S");
  EXPECT_EQ(Full.Status, 1);
  EXPECT_EQ(Full.Err, "write error: No space left on device\n");
  RunResult Gone = Shell("{ \"$RAMBLE\" --jobs=2 'echo %p; sleep 0.2'; echo $? > \"$BASE/status\"; }"
                         " | head -c 1",
                         "S");
  EXPECT_EQ(Gone.Out, "S");
  EXPECT_EQ(ReadAll(Base + "/status"), std::to_string(128 + SIGPIPE) + "\n");
}

TEST_F(Jobs, WhatRunsNothingRunsOneAtATime) {
  MakeDirs({"S/A/A1", "S/B"});
  for (const char* Option : {"--print", "--dry-run"}) {
    RunResult One = Ramble({Option, "true"}, "S");
    RunResult Many = Ramble({"--jobs=4", Option, "true"}, "S");
    EXPECT_EQ(One.Status, 0);
    EXPECT_EQ(One.Out, Many.Out) << Option;
    EXPECT_EQ(One.Err, Many.Err) << Option;
  }
  EXPECT_TRUE(Log().empty());
}

// The process itself stays where it is: its changes of directory, seen in
// a trace, are those of a run over one folder, whatever the tree.
TEST_F(Jobs, TheProcessNeverMoves) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer does not work under a trace";
#endif
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  MakeDirs({"One", "S/A/A1", "S/A/A2", "S/B/B1", "S/C"});
  auto Moves = [&](const std::string& Rel) {
    std::string Trace = Base + "/trace";
    RunResult R = RunProgram("/usr/bin/strace",
                             {"-f", "-qq", "-o", Trace, "-e", "trace=execve,chdir,fchdir", RAMBLE_EXE,
                              "--jobs=3", "true"},
                             Tree(Rel), RambleEnv());
    EXPECT_EQ(R.Status, 0) << R.Err;
    std::string Calls = ReadAll(Trace);
    std::string Main = Calls.substr(0, Calls.find(' '));
    int Count = 0;
    for (size_t At = 0; (At = Calls.find("\n" + Main + " ", At)) != std::string::npos; ++At)
      if (Calls.compare(At + Main.size() + 2, 5, "chdir") == 0 ||
          Calls.compare(At + Main.size() + 2, 6, "fchdir") == 0)
        ++Count;
    return Count;
  };
  int OneFolder = Moves("One");
  EXPECT_EQ(Moves("S"), OneFolder) << ReadAll(Base + "/trace");
}

TEST_F(Jobs, StandardInputIsTheNullDevice) {
  MakeDirs({"S/A"});
  RunResult One = Shell("echo data | \"$RAMBLE\" --jobs=1 cat", "S");
  // read to its end, not closed nor opened for writing only
  RunResult Many = Shell("echo data | \"$RAMBLE\" --jobs=2 'cat && readlink /proc/self/fd/0'", "S");
  EXPECT_EQ(One.Out, "data\n");
  EXPECT_EQ(Many.Status, 0);
  EXPECT_EQ(Many.Out, "/dev/null\n/dev/null\n");
  EXPECT_EQ(Many.Err, "");
}

// Runs ramble with standard error on a terminal and standard output on
// the null device, its temporary files in TmpDir where one is given;
// returns what the terminal got.
std::string OnTerminal(const Jobs& T, const std::vector<std::string>& Args,
                       const std::string& TmpDir = "") {
  int Master = -1;
  pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
  if (Child == 0) {
    int Null = open("/dev/null", O_WRONLY);
    dup2(Null, 1);
    if (chdir(T.Tree("S").c_str()) != 0) _exit(126);
    std::vector<std::string> Env;
    for (const auto& [Name, Value] : T.RambleEnv()) setenv(Name.c_str(), Value.c_str(), 1);
    if (!TmpDir.empty()) setenv("TMPDIR", TmpDir.c_str(), 1);
    std::vector<char*> Argv = {const_cast<char*>(RAMBLE_EXE)};
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    execv(RAMBLE_EXE, Argv.data());
    _exit(127);
  }
  std::string Got;
  char Buf[4096];
  for (;;) {
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, 20000) <= 0) break;
    ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) break;
    Got.append(Buf, static_cast<size_t>(N));
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  close(Master);
  return Got;
}

TEST_F(Jobs, ProgressIsALineAtTheFootOfATerminal) {
  MakeDirs({"S/A", "S/B", "S/C"});
  for (const char* J : {"--jobs=2", "--jobs=1"}) {
    std::string Got = OnTerminal(*this, {J, "--progress", "sleep 0.25; echo said >&2"});
    EXPECT_NE(Got.find("folders, "), std::string::npos) << J << Got;
    EXPECT_NE(Got.find(" running / "), std::string::npos) << J << Got;
    // each line of the commands on a line of its own, the progress line
    // erased before it and at the end
    EXPECT_NE(Got.find("\r\033[Ksaid"), std::string::npos) << J << Got;
    ASSERT_GE(Got.size(), 4u);
    EXPECT_EQ(Got.substr(Got.size() - 4), "\r\033[K") << J << Got;
  }
  // Standard error no terminal: not a byte more.
  EXPECT_EQ(Ramble({"--jobs=2", "--progress", "echo said >&2"}, "S").Err,
            Ramble({"--jobs=2", "echo said >&2"}, "S").Err);
}

// ramble's own warnings during the run erase the progress line first, as
// the commands' output does: none is written onto the end of it.
TEST_F(Jobs, AWarningErasesTheProgressLineFirst) {
  MakeDirs({"S/A", "S/B"});
  std::string Command = "case %p in *A) sleep 0.4;; *B) head -c 300000 /dev/zero;; esac";
  std::string Got = OnTerminal(*this, {"--jobs=2", "--progress", Command}, Base + "/none");
  size_t Said = Got.find("ramble: no room for held output");
  ASSERT_NE(Said, std::string::npos) << Got;
  ASSERT_GE(Said, 4u);
  EXPECT_EQ(Got.substr(Said - 4, 4), "\r\033[K") << Got;
}

// With N above 1 a command's output goes to a pipe of ramble's, never to
// the terminal, which a command that colours or buffers by it can tell.
TEST_F(Jobs, CommandsWriteToPipesNotTheTerminal) {
  MakeDirs({"S"});
  const char* Command = "[ -t 2 ] && echo terminal >&2 || echo pipe >&2";
  EXPECT_NE(OnTerminal(*this, {"--jobs=1", Command}).find("terminal"), std::string::npos);
  std::string Many = OnTerminal(*this, {"--jobs=2", Command});
  EXPECT_NE(Many.find("pipe"), std::string::npos) << Many;
  EXPECT_EQ(Many.find("terminal"), std::string::npos) << Many;
}

// The progress line is erased when a second Ctrl-C ends the run too.
TEST_F(Jobs, ASecondInterruptErasesTheProgressLine) {
  MakeDirs({"S/A", "S/B"});
  std::string Command = Script(R"(case $(basename "$PWD") in
A) trap '' INT; r=$(ramble_pid); sleep 0.3; kill -INT $r; sleep 0.3; kill -INT $r; sleep 1;;
esac
)");
  std::string Got = OnTerminal(*this, {"--jobs=2", "--progress", Command});
  ASSERT_NE(Got.find("folders, "), std::string::npos) << Got;
  ASSERT_GE(Got.size(), 4u);
  EXPECT_EQ(Got.substr(Got.size() - 4), "\r\033[K") << Got;
}

// Whether Text is UTF-8 throughout, every character whole.
bool IsUtf8(const std::string& Text) {
  for (size_t I = 0; I < Text.size();) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    size_t More = C < 0x80 ? 0 : (C >> 5) == 6 ? 1 : (C >> 4) == 14 ? 2 : (C >> 3) == 30 ? 3 : 9;
    if (More == 9 || (More && I + More >= Text.size())) return false;
    for (size_t K = 1; K <= More; ++K)
      if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) return false;
    I += More + 1;
  }
  return true;
}

// A line longer than the terminal is cut between characters of a name,
// never within one: the first folder's name and the third's begin two
// bytes apart, so a cut by bytes would split a character of one of them.
TEST_F(Jobs, TheProgressLineCutsNoCharacterOfAName) {
  std::string Euros;
  for (int I = 0; I < 40; ++I) Euros += "\xe2\x82\xac";
  MakeDirs({"S/" + Euros, "S/x" + Euros, "S/xx" + Euros});
  std::string Got = OnTerminal(*this, {"--jobs=2", "--progress", "sleep 0.4"});
  EXPECT_NE(Got.find("folders, "), std::string::npos) << Got;
  EXPECT_TRUE(IsUtf8(Got)) << Got;
}

// A folder's name is the tree owner's: the control characters of one never
// reach the terminal through the progress line, where they could move the
// cursor, clear the screen or break the line that is erased.
TEST_F(Jobs, TheProgressLineShowsNoControlCharacterOfAName) {
  MakeDirs({"S/a\nb\033[2J\033]0;t\007"});
  std::string Got = OnTerminal(*this, {"--jobs=2", "--progress", "sleep 0.4"});
  EXPECT_NE(Got.find("a?b?[2J?]0;t?"), std::string::npos) << Got;
  EXPECT_EQ(Got.find("\033[2J"), std::string::npos) << Got;
  EXPECT_EQ(Got.find('\007'), std::string::npos) << Got;
  EXPECT_EQ(Got.find('\n'), std::string::npos) << Got;
}

}  // namespace
