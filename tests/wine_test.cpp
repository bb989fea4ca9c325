// The shared command-line cases against ramble.exe under wine. The tree is
// drive T: and the second drive U:, mapped through the wine prefix named by
// RAMBLE_WINEPREFIX; the tests of one process run one after another, since
// they share those two letters.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "shared_cases.h"

namespace {

std::string Says(int Error) { return std::strerror(Error); }

// wine now and then fails to set up a process it was asked to start: the
// new process never runs a line and CreateProcessW answers with its
// internal error, whatever the caller did. A case that met it is run once
// more at the end (see main).
bool WineFailedAStart = false;

RunResult Noted(RunResult R) {
  if (R.Err.find("Windows error 1359:") != std::string::npos) WineFailedAStart = true;
  return R;
}

std::string WinePath(const std::string& HostPath) {
  std::string Text = "Z:" + HostPath;
  for (char& C : Text)
    if (C == '/') C = '\\';
  return Text;
}

class WineTest : public CliTest, public ::testing::WithParamInterface<SharedCase> {
 public:
  void SetUp() override {
    const char* Found = std::getenv("RAMBLE_WINEPREFIX");
    if (!Found || !*Found) GTEST_SKIP() << "RAMBLE_WINEPREFIX names no wine prefix";
    Prefix = Found;
    StartServer(Prefix);
    Map("t:", Tree());
    Map("u:", DriveD());
  }

  // Runs the command line Command of wine in the prefix; true when it did.
  bool Wine(const std::string& Command) const {
    std::string Line = "WINEPREFIX='" + Prefix + "' WINEDEBUG=-all wine " + Command +
                       " </dev/null >/dev/null 2>&1";
    return std::system(Line.c_str()) == 0;
  }

  // Runs Program, a Windows program beside ramble.exe, under wine.
  RunResult RunBeside(const std::string& Program) const {
    std::string Exe = RAMBLE_EXE;
    Exe = Exe.substr(0, Exe.rfind('/') + 1) + Program;
    return RunProgram("/usr/bin/wine", {Exe}, Tree(), {{"WINEPREFIX", Prefix}, {"WINEDEBUG", "-all"}}, 120);
  }

  // ramble's environment under wine, with the changes Extra.
  EnvList WineEnv(const EnvList& Extra) const {
    // Wine reads host names in the locale's character set: UTF-8, as on
    // any current desktop.
    EnvList Env{{"WINEPREFIX", Prefix},
                {"WINEDEBUG", "-all"},
                {"LANG", "C.UTF-8"},
                {"COMSPEC", WinePath(RECORDER_EXE)},
                {"RAMBLE_TEST_LOG", WinePath(LogPath())}};
    if (const char* Home = std::getenv("HOME")) Env.emplace_back("HOME", Home);
    for (const auto& [Name, Value] : Extra) {
      std::erase_if(Env, [&](const auto& E) { return E.first == Name; });
      if (!Value.empty()) Env.emplace_back(Name, Value);
    }
    return Env;
  }

  RunResult Ramble(const std::vector<std::string>& Args, const std::string& CwdRel,
                   const EnvList& Extra) const override {
    std::vector<std::string> All{RAMBLE_EXE};
    All.insert(All.end(), Args.begin(), Args.end());
    RunResult R = Noted(RunProgram("/usr/bin/wine", All, Tree(CwdRel), WineEnv(Extra), 120));
    DropLoaderLine(R.Err);
    return R;
  }

  // Now and then the host's loader trips over its own assertion while the
  // wine process ends, after the program has: that line is wine's, not ours.
  static void DropLoaderLine(std::string& Text) {
    const std::string Loader = "Inconsistency detected by ld.so: dl-fini.c:";
    for (size_t At; (At = Text.find(Loader)) != std::string::npos;) {
      size_t End = Text.find('\n', At);
      Text.erase(At, End == std::string::npos ? std::string::npos : End - At + 1);
    }
  }

  // Sends SIGINT to the ramble.exe of this prefix whose arguments begin
  // with Args; none of another prefix, whoever runs it: true if one was.
  bool Interrupt(const std::string& Args) const {
    auto Read = [](const std::string& Path) {
      std::ifstream In(Path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    std::string Ours = std::string(1, '\0') + "WINEPREFIX=" + Prefix + '\0';
    std::string Line = "ramble.exe" + std::string(1, '\0') + Args;
    bool Sent = false;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
      std::string Pid = Entry.path().filename();
      if (Pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string Command = Read("/proc/" + Pid + "/cmdline");
      if (Command.find(Line) == std::string::npos) continue;
      if (('\0' + Read("/proc/" + Pid + "/environ")).find(Ours) == std::string::npos) continue;
      Sent = kill(static_cast<pid_t>(std::stol(Pid)), SIGINT) == 0 || Sent;
    }
    return Sent;
  }

  void MarkHidden(const std::string& Rel) const override {
    std::string Path = "T:\\" + Rel;
    for (char& C : Path)
      if (C == '/') C = '\\';
    std::string Command = "WINEPREFIX='" + Prefix + "' WINEDEBUG=-all wine cmd /c attrib +h '" +
                          Path + "' </dev/null >/dev/null 2>&1";
    if (std::system(Command.c_str()) != 0) ADD_FAILURE() << "attrib +h " << Path;
  }

  // The recorder logs Windows paths: T:\S\A is S/A, U:\x is #x.
  std::vector<std::string> LoggedDirs() const override {
    std::vector<std::string> Dirs;
    for (const auto& R : Log()) {
      std::string Rel = R.Dir.size() > 3 ? R.Dir.substr(3) : "";
      for (char& C : Rel)
        if (C == '\\') C = '/';
      Dirs.push_back(R.Dir.rfind("U:", 0) == 0 ? "#" + Rel : R.Dir.rfind("T:", 0) == 0 ? Rel : R.Dir);
    }
    return Dirs;
  }

 private:
  // A wineserver that one of our runs started would hold that run's output
  // pipes open while it lingers. One started here, on /dev/null, serves them
  // all and goes away half a minute after the last; a first client on
  // /dev/null waits until it is up.
  static void StartServer(const std::string& Prefix) {
    static bool Started = false;
    if (Started) return;
    Started = true;
    std::string Env = "WINEPREFIX='" + Prefix + "' WINEDEBUG=-all ";
    std::string Quiet = " </dev/null >/dev/null 2>&1";
    if (std::system((Env + "wineserver -p30" + Quiet + " &").c_str()) != 0 ||
        std::system((Env + "wine cmd /c exit" + Quiet).c_str()) != 0)
      ADD_FAILURE() << "wine does not start in " << Prefix;
  }

  void Map(const std::string& Letter, const std::string& Target) const {
    std::string Link = Prefix + "/dosdevices/" + Letter;
    unlink(Link.c_str());
    if (symlink(Target.c_str(), Link.c_str()) != 0) ADD_FAILURE() << "cannot map " << Letter;
  }

  std::string Prefix;
};

TEST_P(WineTest, Behaves) { CheckSharedCase(*this, GetParam(), 'T', 'U', OnHost::Windows); }

INSTANTIATE_TEST_SUITE_P(Cases, WineTest, ::testing::ValuesIn(SharedCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

using WineRace = WineTest;

// Another process swaps a folder above the walk's for a link to a decoy while
// the walk reads the check file of the folder below it, which takes seconds
// here: the command must run in that very folder wherever it now is, or not
// at all, never in the decoy. wine lets a held folder be renamed, which
// Windows itself does not.
TEST_F(WineRace, ACommandNeverRunsInAFolderSwappedInMeanwhile) {
  MakeDirs({"S/A/B", "E/B"});
  // 256 MiB of nothing before the rule; the Windows host reads it all
  std::string Big = Tree("S/A/B/big.mk");
  ASSERT_EQ(truncate((WriteFile("S/A/B/big.mk", ""), Big).c_str(), off_t{1} << 28), 0);
  std::FILE* F = std::fopen(Big.c_str(), "ab");
  ASSERT_NE(F, nullptr);
  std::fputs("\nall:\n", F);
  std::fclose(F);
  std::thread Swapper([&] {
    usleep(500000);
    std::string S = Tree("S");
    if (rename((S + "/A").c_str(), (S + "/A.old").c_str()) != 0 || symlink("../E", (S + "/A").c_str()) != 0)
      ADD_FAILURE() << "no swap";
  });
  // the command leaves a mark where it runs
  RunResult R = Ramble({"-l", "-M", "big.mk", "all", "echo ran> here.txt"}, "S", {});
  Swapper.join();
  EXPECT_NE(access(Tree("E/B/here.txt").c_str(), F_OK), 0) << "ran in the decoy";
  if (access(Tree("S/A.old/B/here.txt").c_str(), F_OK) != 0) {
    EXPECT_EQ(R.Status, 1);
    std::string Err = R.Err;
    std::erase(Err, '\r');
    EXPECT_EQ(Err, "T:\\S\\A\\B: No such file or directory\n");
  }
}

using WineDrives = WineTest;

// Z: is the whole Linux file system, so the tree is also on Z:, and the host
// knows its folders as T:'s. A walk on Z: runs each command on Z:, in the
// folder -v shows, where "cd %p" stays in the tree; on T: it would lead to
// the decoy, the folder of that path below T:.
TEST_F(WineDrives, ACommandStartsOnTheDriveTheWalkIsOn) {
  std::string Decoy = Tree("W/lib").substr(1);
  MakeDirs({"W/lib/sub", Decoy + "/sub"});
  std::string Start = WinePath(Tree("W/lib"));
  RunResult R = Ramble({"-v", "-s", Start, "cd %p & cd & echo hi> here.txt"}, "", {});
  EXPECT_EQ(R.Status, 0);
  std::string Out = R.Out;
  std::erase(Out, '\r');
  std::string Rel = Start.substr(2);
  EXPECT_EQ(Out, Start + "->cd " + Rel + " & cd & echo hi> here.txt\n" + Start + "\n" + Start +
                     "\\sub->cd " + Rel + "\\sub & cd & echo hi> here.txt\n" + Start + "\\sub\n");
  EXPECT_EQ(LoggedDirs(), (std::vector<std::string>{Start, Start + "\\sub"}));
  EXPECT_EQ(access(Tree("W/lib/here.txt").c_str(), F_OK), 0);
  EXPECT_EQ(access(Tree("W/lib/sub/here.txt").c_str(), F_OK), 0);
  EXPECT_NE(access(Tree(Decoy + "/here.txt").c_str(), F_OK), 0) << "ran in the decoy";
  EXPECT_NE(access(Tree(Decoy + "/sub/here.txt").c_str(), F_OK), 0) << "ran in the decoy";
}

// Commands in parallel. Their helper lies on the second drive, where it is
// walked by no case, and the order the commands ran in is no order: the
// folders they ran in are compared as a set.
class WineJobs : public WineTest {
 public:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::copy_file(JOBS_AID_EXE, DriveD("jobs_aid.exe"));
  }
  std::vector<std::string> LoggedDirs() const override {
    std::vector<std::string> Dirs = WineTest::LoggedDirs();
    std::sort(Dirs.begin(), Dirs.end());
    return Dirs;
  }
};

const std::string Aid = "U:\\jobs_aid.exe";
// The first N commands to meet wait for each other: they run at once.
std::string Meet(int N) { return Aid + " meet U:\\marks " + std::to_string(N); }

std::string Lines(int From, int To) {
  std::string Text;
  for (int I = From; I <= To; ++I) {
    char Line[32];
    std::snprintf(Line, sizeof Line, "line %08d\n", I);
    Text += Line;
  }
  return Text;
}

const std::vector<SharedCase>& JobsCases() {
  static const std::vector<SharedCase> Cases = {
      // each writes once all three run, in the walk's order
      {"SiblingsRunAtOnce", {"S/A", "S/B", "S/C"}, {}, {"marks"}, "S",
       {"--jobs=3", "-l", Meet(3) + " && echo %p"}, {}, 0, "\\S\\A\n\\S\\B\n\\S\\C\n", "",
       {"S/A", "S/B", "S/C"}},
      // each command removes C and makes N below its folder: the folders of
      // a run one at a time, each listed once its command has ended
      {"TheFoldersOfOneAtATime", {"S/A/A1", "S/B", "S/C"}, {}, {}, "S",
       {"--jobs=4", "--max-depth=2", "(if exist C rmdir C)& (if not exist N mkdir N)& echo %p"}, {}, 0,
       "\\S\n\\S\\A\n\\S\\A\\A1\n\\S\\A\\N\n\\S\\B\n\\S\\B\\N\n\\S\\N\n\\S\\N\\N\n", "",
       {"S", "S/A", "S/A/A1", "S/A/N", "S/B", "S/B/N", "S/N", "S/N/N"}},
      {"EachStreamInTheWalksOrder", {"S/A", "S/B"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo out %p& echo err %p 1>&2"}, {}, 0,
       "out \\S\\A\nout \\S\\B\n", "err \\S\\A \nerr \\S\\B \n", {"S/A", "S/B"}},
      {"BothStreamsJoinedUnderO", {"S/A", "S/B"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", "-o", Meet(2) + "& echo out %p& echo err %p 1>&2"}, {}, 0,
       "out \\S\\A\nerr \\S\\A \nout \\S\\B\nerr \\S\\B \n", "", {"S/A", "S/B"}},
      // B stops the run while A and C run: their output is written, and
      // nothing more starts, B1 below B the first
      {"AStopWaitsForWhatRuns", {"S/A", "S/B/B1", "S/C"}, {{"S/B/stop", ""}}, {"marks"}, "S",
       {"--jobs=3", "--min-depth=1", Meet(3) + "& echo %p& if exist stop exit 255"}, {}, 1,
       "\\S\\A\n\\S\\B\n\\S\\C\n", "Shell returned 255; aborting ramble\n", {"S/A", "S/B", "S/C"}},
      {"FailFast", {"S/A", "S/B/B1", "S/C"}, {{"S/B/two", ""}}, {"marks"}, "S",
       {"--jobs=3", "--min-depth=1", "--fail-fast", Meet(3) + "& echo %p& if exist two exit 2"}, {}, 1,
       "\\S\\A\n\\S\\B\n\\S\\C\n", "Shell returned 2 in T:\\S\\B; aborting ramble\n",
       {"S/A", "S/B", "S/C"}},
      {"Summary", {"S/A", "S/B", "S/C"}, {{"S/A/two", ""}, {"S/C/two", ""}}, {"marks"}, "S",
       {"--jobs=3", "-l", "--summary", Meet(3) + "& if exist two exit 2"}, {}, 1, "",
       "2 of 3 commands failed:\n  T:\\S\\A: status 2\n  T:\\S\\C: status 2\n", {"S/A", "S/B", "S/C"}},
      // B ends first and prints more than is held in memory while A runs
      {"HeldOutputBeyondMemory", {"S/A", "S/B"}, {{"S/B/big", ""}}, {}, "S",
       {"--jobs=2", "-l",
        "(if exist big " + Aid + " print 50000)& (if exist big " + Aid + " touch U:\\done)& (if not exist big " +
            Aid + " wait U:\\done)& echo %p"},
       {}, 0, "\\S\\A\n" + Lines(1, 50000) + "\\S\\B\n", "", {"S/A", "S/B"}},
      // C waits for its turn while A and B run, and is swapped meanwhile
      // for a link to a folder outside the tree, or moved out of it: its
      // command never runs, there or anywhere
      {"AQueuedFolderSwappedForALink", {"S/A", "S/B", "S/C", "E"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo %p"}, {}, 1, "\\S\\A\n\\S\\B\n", "C: " + Says(ENOTDIR) + "\n",
       {"S/A", "S/B"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "rmdir S/C && ln -s ../E S/C"},
      {"AQueuedFolderMovedOutOfTheTree", {"S/A", "S/B", "S/C", "E"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo %p"}, {}, 1, "\\S\\A\n\\S\\B\n", "C: " + Says(ENOENT) + "\n",
       {"S/A", "S/B"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "mv S/C E/C"},
      {"AQueuedFolderRemoved", {"S/A", "S/B", "S/C"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo %p"}, {}, 1, "\\S\\A\n\\S\\B\n", "C: " + Says(ENOENT) + "\n",
       {"S/A", "S/B"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "rmdir S/C"},
      {"AQueuedFolderReplacedByAFile", {"S/A", "S/B", "S/C"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo %p"}, {}, 1, "\\S\\A\n\\S\\B\n", "C: " + Says(ENOTDIR) + "\n",
       {"S/A", "S/B"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "rmdir S/C && echo x > S/C"},
      {"AQueuedFolderRenamedInTheTree", {"S/A", "S/B", "S/C"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", Meet(2) + "& echo %p"}, {}, 1, "\\S\\A\n\\S\\B\n", "C: " + Says(ENOENT) + "\n",
       {"S/A", "S/B"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "mv S/C S/D"},
      {"KeepGoingPastAQueuedFolderSwapped", {"S/A", "S/B", "S/C", "S/D", "E"}, {}, {"marks"}, "S",
       {"--jobs=2", "-l", "--keep-going", Meet(2) + "& echo %p"}, {}, 1,
       "\\S\\A\n\\S\\B\n\\S\\D\n", "ramble: T:\\S\\C: " + Says(ENOTDIR) + ", passed over\n",
       {"S/A", "S/B", "S/D"}, {}, {}, {}, {}, OnHost::Windows, "", 2, "rmdir S/C && ln -s ../E S/C"},
      // A, in the background, takes the names of the pipes ramble would
      // make next, and is left holding them: every command runs all the same
      {"PipeNamesTakenBeforehand", {"S/A", "S/B", "S/C", "S/D"}, {{"S/A/squat", ""}}, {}, "S",
       {"--jobs=2", "-l",
        "(if exist squat start /b " + Aid + " squat U:\\squatted)& " + Aid + " wait U:\\squatted& echo %p"},
       {}, 0, "\\S\\A\n\\S\\B\n\\S\\C\n\\S\\D\n", "", {"S/A", "S/B", "S/C", "S/D"}},
  };
  return Cases;
}

TEST_P(WineJobs, Behaves) { CheckSharedCase(*this, GetParam(), 'T', 'U', OnHost::Windows); }

INSTANTIATE_TEST_SUITE_P(Cases, WineJobs, ::testing::ValuesIn(JobsCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The commands' standard input is the null device: the line given to
// ramble reaches the first command one at a time, none in parallel.
TEST_F(WineJobs, StandardInputIsTheNullDevice) {
  MakeDirs({"S/A"});
  auto Fed = [&](const char* Walk) {
    std::vector<std::string> All{"-c", "printf 'data\\r\\n' | exec \"$0\" \"$@\"", "/usr/bin/wine", RAMBLE_EXE,
                                 Walk, "set /p X=& echo [%%X%%]"};
    RunResult R = Noted(RunProgram("/bin/sh", All, Tree("S"), WineEnv({}), 120));
    std::erase(R.Out, '\r');
    return R;
  };
  EXPECT_EQ(Fed("-n").Out, "[data]\n");
  RunResult Many = Fed("--jobs=2");
  EXPECT_EQ(Many.Status, 0) << Many.Err;
  EXPECT_EQ(Many.Out, "[%X%]\n[%X%]\n");
}

// The progress line on a console, which wine gives a program whose
// standard error is a terminal: drawn there, in blanks and text of its
// own. wine draws the console's text with escapes between characters and
// for blanks: what is compared is the text without them.
TEST_F(WineJobs, ProgressIsALineOfTheConsole) {
  MakeDirs({"S/A", "S/B"});
  int Master = -1;
  pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
  if (Child == 0) {
    int Null = open("/dev/null", O_WRONLY);
    dup2(Null, 1);
    if (chdir(Tree("S").c_str()) != 0) _exit(126);
    for (const auto& [Name, Value] : WineEnv({})) setenv(Name.c_str(), Value.c_str(), 1);
    execl("/usr/bin/wine", "wine", RAMBLE_EXE, "--jobs=2", "--progress", "-l",
          (Meet(2) + "& echo said 1>&2").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string Got;
  char Buf[4096];
  for (pollfd P{Master, POLLIN, 0}; poll(&P, 1, 20000) > 0;) {
    ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) break;
    Got.append(Buf, static_cast<size_t>(N));
  }
  waitpid(Child, nullptr, 0);
  close(Master);
  std::string Text;
  for (size_t I = 0; I < Got.size(); ++I) {
    if (Got[I] == '\033') {
      I = Got.find_first_of("ABCDEFGHJKSTfhlmnsu", I + 2);
      if (I == std::string::npos) break;
    } else if (Got[I] != ' ') {
      Text += Got[I];
    }
  }
  EXPECT_NE(Text.find("folders,"), std::string::npos) << Got;
  EXPECT_NE(Text.find("running/"), std::string::npos) << Got;
  EXPECT_NE(Text.find("said"), std::string::npos) << Got;
  // standard error no console: not a byte more
  EXPECT_EQ(Ramble({"--jobs=2", "--progress", "-l", "echo said 1>&2"}, "S", {}).Err,
            Ramble({"--jobs=2", "-l", "echo said 1>&2"}, "S", {}).Err);
}

// Every byte of both streams as one at a time, the line ends the commands
// and the program write too, and the walk's own lines of standard error (the
// warning of %z, -d's) in their folders' turn, also where both streams are
// one: joined by -o, or by the shell, for a command that writes to one of them.
TEST_F(WineJobs, TheBytesOfOneAtATime) {
  MakeDirs({"S/A/A1", "S/B"});
  const std::string Both = "echo out %p& echo err %p 1>&2& " + Aid + " print 3 %z";
  const std::vector<std::string> Rows[] = {{"-v", Both}, {"-v", "-o", Both}, {"-v", "-o", "-d2", Both}};
  for (const std::vector<std::string>& Switches : Rows) {
    std::vector<std::string> Parallel = Switches;
    Parallel.insert(Parallel.begin(), "--jobs=3");
    const std::string& Row = Switches[Switches.size() - 2];
    RunResult One = Ramble(Switches, "S", {}), Many = Ramble(Parallel, "S", {});
    EXPECT_EQ(Many.Status, One.Status) << Row;
    EXPECT_EQ(Many.Out, One.Out) << Row;
    EXPECT_EQ(Many.Err, One.Err) << Row;
    EXPECT_NE(One.Out.find("line 00000003\r\n"), std::string::npos) << One.Out;
  }
  auto Joined = [&](const char* Jobs) {
    std::vector<std::string> Args{"-c", "exec \"$0\" \"$@\" 2>&1", "/usr/bin/wine", RAMBLE_EXE, Jobs, "-v",
                                  "-d2", "echo out %p %z"};
    RunResult R = Noted(RunProgram("/bin/sh", Args, Tree("S"), WineEnv({}), 120));
    DropLoaderLine(R.Out);
    return R;
  };
  RunResult One = Joined("--jobs=1"), Many = Joined("--jobs=3");
  EXPECT_EQ(Many.Status, 0);
  EXPECT_EQ(Many.Out, One.Out);
  EXPECT_NE(One.Out.find("Cp=\\S\\B %z\r\nignoring unrecognized special arg \"%z\"\r\nT:\\S\\B->"),
            std::string::npos)
      << One.Out;
}

// A folder whose path is too long for a command to start in it: under -v
// its command is echoed before the run stops, as one at a time. On T:
// the walk itself finds no longer path; the tree is walked on Z:, beside.
TEST_F(WineJobs, ACommandThatCannotStartIsEchoedFirst) {
  std::string Deep = "../beside";
  for (int I = 0; I < 10; ++I) Deep += "/d" + std::to_string(I) + std::string(20, 'x');
  MakeDirs({Deep + "/" + std::string(10, 'y'), "../beside/B"});
  RunResult One = Ramble({"-v", "cd"}, "../beside", {}), Many = Ramble({"--jobs=3", "-v", "cd"}, "../beside", {});
  EXPECT_EQ(One.Status, 1);
  EXPECT_NE(One.Err.find("not started: " + Says(ENAMETOOLONG)), std::string::npos) << One.Err;
  EXPECT_EQ(Many.Status, One.Status);
  EXPECT_EQ(Many.Out, One.Out);
  EXPECT_EQ(Many.Err, One.Err);
}

// The folder of temporary files full as output is held there: said once,
// and the output held in memory instead, whole and in its place. The test
// needs a small file system of its own, which only a mount gives. wine takes TMP
// from the Windows environment only, which a batch file sets.
TEST_F(WineJobs, AFullFolderOfTemporaryFilesHoldsOutputInMemory) {
  MakeDirs({"S/A", "S/B"});
  WriteFile("S/B/big", "");
  std::string Full = DriveD("full");
  ASSERT_EQ(mkdir(Full.c_str(), 0755), 0);
  if (mount("tmpfs", Full.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system to fill: " << Says(errno);
  std::string Line = "(if exist big " + Aid + " print 50000)& (if exist big " + Aid +
                     " touch U:\\done)& (if not exist big " + Aid + " wait U:\\done)& echo %%p";
  std::ofstream(DriveD("run.bat")) << "@set TMP=" << WinePath(Full) << "\r\n@" << WinePath(RAMBLE_EXE)
                                   << " --jobs=2 -l \"" << Line << "\"\r\n";
  RunResult R = Noted(RunProgram("/usr/bin/wine", {"cmd", "/c", "U:\\run.bat"}, Tree("S"), WineEnv({}), 120));
  umount2(Full.c_str(), MNT_DETACH);
  std::erase(R.Out, '\r');
  std::erase(R.Err, '\r');
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "\\S\\A\n" + Lines(1, 50000) + "\\S\\B\n");
  // The reason is what wine's C library says of a write cut short: not
  // the disk's being full, and no reason of ours.
  EXPECT_EQ(R.Err.rfind("ramble: no room for held output: ", 0), 0u) << R.Err;
  EXPECT_TRUE(R.Err.ends_with("; held in memory\n")) << R.Err;
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
}

// Ctrl-C, which wine tells the program on SIGINT, while A, B and C run:
// nothing more starts, B1 the first, what runs ends and is written, and
// ramble ends as Windows ends a program on Ctrl-C (STATUS_CONTROL_C_EXIT,
// of which a Linux parent sees the low byte).
TEST_F(WineJobs, AnInterruptEndsTheRunOnceWhatRanIsWritten) {
  MakeDirs({"S/A", "S/B/B1", "S/C"});
  ASSERT_EQ(mkdir(DriveD("marks").c_str(), 0755), 0);
  std::atomic<bool> Ended{false};
  std::thread Interrupter([&] {
    namespace fs = std::filesystem;
    auto Marks = [&] {
      return std::distance(fs::directory_iterator(DriveD("marks")), fs::directory_iterator());
    };
    for (int I = 0; I < 3000 && !Ended && Marks() < 3; ++I) usleep(10000);
    usleep(200000);
    if (!Interrupt("--jobs=3")) ADD_FAILURE() << "no ramble to interrupt";
    usleep(200000);
    std::ofstream(DriveD("go")) << "go\n";
  });
  RunResult R = Ramble({"--jobs=3", "--min-depth=1", Meet(3) + "& " + Aid + " wait U:\\go& echo %p"}, "S", {});
  Ended = true;
  Interrupter.join();
  std::string Out = R.Out;
  std::erase(Out, '\r');
  EXPECT_EQ(Out, "\\S\\A\n\\S\\B\n\\S\\C\n");
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Status, 0x3A);
  EXPECT_EQ(LoggedDirs(), (std::vector<std::string>{"S/A", "S/B", "S/C"}));
}

// Windows has no SIGPIPE: output whose reader has gone is output that
// cannot be written, and the run fails as on a full disk.
TEST_F(WineJobs, AReaderGoneFailsTheRun) {
  MakeDirs({"S/A", "S/B", "S/C"});
  for (const char* Walk : {"--jobs=2", "-v"}) {
    std::string Status = Base + "/status", Err = Base + "/err";
    std::string Script = "{ /usr/bin/wine '" RAMBLE_EXE "' " + std::string(Walk) + " '" + Aid +
                         " print 50000'; echo $? > '" + Status + "'; } 2>'" + Err + "' | head -c 1 >/dev/null";
    Noted(RunProgram("/bin/sh", {"-c", Script}, Tree("S"), WineEnv({}), 120));
    EXPECT_EQ(ReadAll(Status), "1\n") << Walk;
    EXPECT_EQ(ReadAll(Err).rfind("write error", 0), 0u) << Walk << ReadAll(Err);
  }
}

// A command is over when its process ends, whatever it left running in the
// background with its output: that writes "late" two seconds after both
// commands started, once their ends have been told, and is not read. (wine
// hands every process its parent's Linux standard error, so the run is
// seen to end only when what was left behind ends too.)
TEST_F(WineJobs, WhatACommandLeavesBehindIsNotWaitedFor) {
  MakeDirs({"S/A", "S/B"});
  std::atomic<bool> Ended{false};
  std::thread Later([&] {
    auto Started = [&] {
      std::ifstream Log(LogPath(), std::ios::binary);
      std::string Text((std::istreambuf_iterator<char>(Log)), std::istreambuf_iterator<char>());
      return std::count(Text.begin(), Text.end(), '\0') >= 4;
    };
    for (int I = 0; I < 2000 && !Ended && !Started(); ++I) usleep(10000);
    usleep(2000000);
    std::ofstream(DriveD("later")) << "now\n";
  });
  RunResult R = Ramble({"--jobs=2", "-l", "start /b " + Aid + " linger U:\\later& echo %p"}, "S", {});
  Ended = true;
  Later.join();
  std::string Out = R.Out;
  std::erase(Out, '\r');
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Out, "\\S\\A\n\\S\\B\n");
}

using WineUnits = WineTest;

// What no tree under wine can show: a name of more than 255 bytes, which no
// Linux folder holds, listed cut to whole characters; what each Windows
// error is called; which reparse points are walked. See win32_units.cpp.
TEST_F(WineUnits, TheHostsUnitsPass) {
  RunResult R = RunBeside("win32_units.exe");
  std::string Out = R.Out;
  std::erase(Out, '\r');
  EXPECT_EQ(R.Status, 0) << Out;
  EXPECT_EQ(Out, "30 cases, 0 failed\n");
}

using WineMessages = WineTest;

// A COMSPEC that names a file that is no program: Windows calls it a bad
// executable format, which the C library names as such. In parallel too,
// the first command that cannot start stops the run.
TEST_F(WineMessages, AnInterpreterThatIsNoProgram) {
  WriteFile("notes.txt", "no program\n");
  MakeDirs({"A"});
  for (const char* Walk : {"-n", "--jobs=2"}) {
    RunResult R = Ramble({Walk, "exit 0"}, "", {{"COMSPEC", "T:\\notes.txt"}});
    std::string Err = R.Err;
    std::erase(Err, '\r');
    EXPECT_EQ(R.Status, 1) << Walk;
    EXPECT_EQ(Err, "Shell for T:\\ not started: Exec format error; aborting ramble\n") << Walk;
    EXPECT_TRUE(Log().empty()) << Walk;
  }
}

// An exit code above 0x7FFFFFFF, as a Windows program returns a failing
// HRESULT (0x80004005, E_FAIL, here), is a status like any other, the
// negative number that %errorlevel% shows: the command ran, and the walk
// goes on, one at a time as in parallel.
TEST_F(WineMessages, AnExitCodeAboveTheSignedRangeIsAStatus) {
  MakeDirs({"S/A"});
  for (const char* Walk : {"--jobs=1", "--jobs=2"}) {
    std::remove(LogPath().c_str());
    RunResult R = Ramble({Walk, "--summary", "exit -2147467259"}, "S", {});
    std::string Err = R.Err;
    std::erase(Err, '\r');
    EXPECT_EQ(R.Status, 1) << Walk;
    EXPECT_EQ(Err, "2 of 2 commands failed:\n  T:\\S: status -2147467259\n  T:\\S\\A: status -2147467259\n")
        << Walk;
    EXPECT_EQ(LoggedDirs(), (std::vector<std::string>{"S", "S/A"})) << Walk;
  }
}

// cmd.exe looks for a command in its current folder first, which is the
// folder walked: a batch file planted there answers a command of that name.
TEST_F(WineMessages, ABatchFilePlantedInTheFolderWalkedAnswersItsName) {
  MakeDirs({"S/A"});
  WriteFile("S/A/probe.bat", "@echo planted in %CD%\r\n");
  RunResult R = Ramble({"probe"}, "S", {{"COMSPEC", ""}});
  std::string Out = R.Out;
  std::erase(Out, '\r');
  EXPECT_NE(Out.find("planted in T:\\S\\A\n"), std::string::npos) << Out;
  EXPECT_EQ(Out.find("planted"), Out.rfind("planted")) << Out;
}

using WineHidden = WineTest;

// Windows hides a folder by its attribute, not by a dot: with ShowDotFiles
// set, wine marks dot names hidden no more, as Windows does not, and
// .github is walked like any other folder, unless --exclude='.*' leaves it out.
TEST_F(WineHidden, ADotFolderIsWalkedWhereNoAttributeHidesIt) {
  ASSERT_TRUE(Wine("reg add 'HKCU\\Software\\Wine' /v ShowDotFiles /d Y /f"));
  struct Restore {
    const WineHidden& T;
    ~Restore() {
      if (!T.Wine("reg delete 'HKCU\\Software\\Wine' /v ShowDotFiles /f"))
        ADD_FAILURE() << "ShowDotFiles not restored";
    }
  } Restored{*this};
  MakeDirs({"S/.github/workflows", "S/A"});
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Ran;
  } Runs[] = {
      {{"-l", "exit 0"}, {"S/.github/workflows", "S/A"}},
      {{"--exclude=.*", "-l", "exit 0"}, {"S/A"}},
  };
  for (const auto& Run : Runs) {
    std::remove(LogPath().c_str());
    RunResult R = Ramble(Run.Args, "S", {});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(LoggedDirs(), Run.Ran) << Run.Args[0];
  }
}

}  // namespace

// Sorts the failed cases into those that met wine's failure to start a
// process and the rest.
class StartFailures : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { WineFailedAStart = false; }
  void OnTestEnd(const ::testing::TestInfo& Info) override {
    if (!Info.result()->Failed()) return;
    (WineFailedAStart ? Wine : Others).push_back(std::string(Info.test_suite_name()) + "." + Info.name());
  }
  std::vector<std::string> Wine, Others;
};

// A case that failed where wine could not start a process runs once more in
// a process of its own; if it fails again, or any case failed otherwise, the
// run fails.
int main(int Argc, char** Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  auto* Failures = new StartFailures;
  ::testing::UnitTest::GetInstance()->listeners().Append(Failures);
  int Status = RUN_ALL_TESTS();
  if (Status == 0 || Failures->Wine.empty() || !Failures->Others.empty() || std::getenv("RAMBLE_WINE_AGAIN"))
    return Status;
  std::string Filter = "--gtest_filter=";
  for (const auto& Name : Failures->Wine) Filter += Name + ":";
  Filter.pop_back();
  std::printf("wine failed to start a process in %zu case(s); running them once more\n", Failures->Wine.size());
  std::fflush(stdout);
  setenv("RAMBLE_WINE_AGAIN", "1", 1);
  char* Again[] = {Argv[0], Filter.data(), nullptr};
  execv("/proc/self/exe", Again);
  std::perror("ramble_wine_tests");
  return Status;
}
