/*
 * Makes a scratch folder for each test, runs a program in it as a child process with a chosen
 * environment, and returns its exit status and output. Runs end in RunProgram: RambleIn calls it
 * directly, RunInMountNamespace puts unshare and a shell script in front of the command, and
 * AsUser puts setpriv in front when the tests run as root. The program learns its drives, its
 * command interpreter and the log's path from environment variables. Log and LoggedDirs then read
 * that log back, which has to happen before the CliTest is destroyed, since its destructor removes
 * the folder.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

std::ostream& operator<<(std::ostream& Os, const Record& R) {
  return Os << "{" << R.Dir << " | " << R.Command << "}";
}

// A file that cannot be opened reads as an empty string, so a log nobody has written yet looks
// like a log without records.
std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

std::string Spelled(const std::vector<std::string>& Args) {
  std::string Line;
  for (const auto& A : Args) Line += " " + A;
  return Line;
}

RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& Cwd, const EnvList& Env, int TimeoutSeconds) {
  // Strings and pointer arrays are built before the fork, so the child has little left to do but
  // make system calls until execve.
  std::vector<std::string> EnvText;
  bool HasPath = false;
  for (const auto& [Name, Value] : Env) {
    EnvText.push_back(Name + "=" + Value);
    HasPath = HasPath || Name == "PATH";
  }
  // execve gets just this list and nothing else of the test's environment; a PATH in Env wins over
  // this default.
  if (!HasPath) EnvText.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  // The read-ahead of cold trees, forced on or off for a whole run of the
  // cases (see tests/CMakeLists.txt).
  bool HasReadAhead = false;
  for (const auto& [Name, Value] : Env) HasReadAhead = HasReadAhead || Name == "RAMBLE_READ_AHEAD";
  if (const char* ReadAhead = std::getenv("RAMBLE_READ_AHEAD"); ReadAhead && !HasReadAhead)
    EnvText.push_back(std::string("RAMBLE_READ_AHEAD=") + ReadAhead);
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  // Envp points into the strings of EnvText, so nothing may be added to EnvText from here on:
  // growing it could move them.
  std::vector<char*> Envp;
  for (auto& E : EnvText) Envp.push_back(E.data());
  Envp.push_back(nullptr);

  int OutPipe[2], ErrPipe[2];
  // The default Status of -1 tells this apart from a finished child, which gives 0 or more.
  if (pipe(OutPipe) != 0 || pipe(ErrPipe) != 0) return {};
  pid_t Child = fork();
  if (Child == 0) {
    // The child leads a process group of its own, so that the kill at the deadline also reaches
    // the commands it started.
    setpgid(0, 0);
    // A run of the cases started in the background has Ctrl-C ignored,
    // which the program would keep for itself and its commands.
    signal(SIGINT, SIG_DFL);
    int Null = open("/dev/null", O_RDONLY);
    dup2(Null, 0);
    dup2(OutPipe[1], 1);
    dup2(ErrPipe[1], 2);
    // Nothing of the test's own may reach the program or its commands.
    close_range(3, ~0U, 0);
    // The child leaves by _exit, because exit would flush stdio buffers and run handlers copied
    // from the test process.
    if (chdir(Cwd.c_str()) != 0) _exit(126);
    execve(Program.c_str(), Argv.data(), Envp.data());
    _exit(127);
  }
  // The parent has to drop its copies of the write ends, or read would never report the end of the
  // output and each run would last until the deadline.
  close(OutPipe[1]);
  close(ErrPipe[1]);
  RunResult Result;
  // Both pipes are watched at once: reading one to its end first could block a child that has
  // filled the other.
  pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
  std::string* Sinks[2] = {&Result.Out, &Result.Err};
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  int Open = 2;
  // The loop ends when both pipes are closed by every process holding them, so output of commands
  // that outlive the child is collected too.
  while (Open > 0) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      kill(-Child, SIGKILL);
      ADD_FAILURE() << Program << " did not end within " << TimeoutSeconds << " s";
      break;
    }
    // An interrupted poll starts over with the time left computed again. A poll that times out
    // finds no events below, and the next round sees the deadline.
    if (poll(Fds, 2, static_cast<int>(Left.count())) < 0) continue;
    for (int I = 0; I < 2; ++I) {
      // POLLHUP can arrive without POLLIN once the writers are gone; the read then returns 0 and
      // the pipe is closed.
      if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP))) continue;
      char Chunk[65536];
      ssize_t N = read(Fds[I].fd, Chunk, sizeof Chunk);
      if (N > 0) {
        Sinks[I]->append(Chunk, static_cast<size_t>(N));
      } else {
        close(Fds[I].fd);
        // poll skips negative descriptors, and the cleanup after the loop uses the same mark to
        // close just what is still open.
        Fds[I].fd = -1;
        --Open;
      }
    }
  }
  for (auto& F : Fds)
    if (F.fd >= 0) close(F.fd);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // A child killed by SIGKILL, signal 9, gives 137.
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return Result;
}

CliTest::CliTest() {
  // TMPDIR chooses the file system the trees are made on.
  const char* Dir = std::getenv("TMPDIR");
  // mkdtemp writes the chosen name over the X characters, so it needs a string that can be
  // modified.
  std::string Template = std::string(Dir && *Dir ? Dir : "/tmp") + "/ramble-test-XXXXXX";
  char* Made = mkdtemp(Template.data());
  char Resolved[PATH_MAX];
  // Symbolic links in the path are resolved here because LoggedDirs compares folders as plain
  // text.
  Base = Made && realpath(Made, Resolved) ? Resolved : "";
  mkdir(Tree().c_str(), 0755);
  mkdir(DriveD().c_str(), 0755);
}

CliTest::~CliTest() {
  if (Base.empty()) return;
  // Tests may leave folders without permissions; give them back first.
  std::string Command = "chmod -R u+rwx '" + Base + "' 2>/dev/null; rm -rf '" + Base + "'";
  // The status is that of rm, the last command; a failing chmod does not count.
  if (std::system(Command.c_str()) != 0) ADD_FAILURE() << "could not remove " << Base;
}

std::string CliTest::Tree(const std::string& Rel) const {
  // The tree itself has no trailing slash, so that it equals a logged folder exactly.
  return Rel.empty() ? Base + "/tree" : Base + "/tree/" + Rel;
}

std::string CliTest::DriveD(const std::string& Rel) const {
  return Rel.empty() ? Base + "/d" : Base + "/d/" + Rel;
}

void CliTest::MakeDirs(const std::vector<std::string>& Rels) const {
  for (const auto& Rel : Rels) {
    std::string Path = Tree();
    std::istringstream Parts(Rel);
    std::string Part;
    // Each level is made in turn: "a/b" makes "a" and then "a/b". A level that exists already
    // makes mkdir fail, which is ignored, so paths may share parents.
    while (std::getline(Parts, Part, '/')) {
      Path += "/" + Part;
      mkdir(Path.c_str(), 0755);
    }
  }
}

void CliTest::WriteFile(const std::string& Rel, const std::string& Content) const {
  // The folder of Rel must exist already; opening a stream does not create it.
  std::ofstream(Tree(Rel), std::ios::binary) << Content;
}

void CliTest::MakeLink(const std::string& Rel, const std::string& Target) const {
  if (symlink(Target.c_str(), Tree(Rel).c_str()) != 0) ADD_FAILURE() << "symlink " << Rel;
}

void CliTest::MarkHidden(const std::string& Rel) const {
  ADD_FAILURE() << "this host has no hidden attribute for " << Rel;
}

EnvList CliTest::RambleEnv(const EnvList& Extra) const {
  EnvList Env{{"RAMBLE_DRIVE_C", Tree()},
              {"RAMBLE_DRIVE_D", DriveD()},
              {"COMSPEC", RECORDER_EXE},
              {"RAMBLE_TEST_LOG", LogPath()}};
  for (const auto& [Name, Value] : Extra) {
    // Entries added from Extra are searched too, so the last of several with the same name wins.
    auto It = std::find_if(Env.begin(), Env.end(), [&](const auto& E) { return E.first == Name; });
    if (It != Env.end()) Env.erase(It);
    if (!Value.empty()) Env.emplace_back(Name, Value);
  }
  return Env;
}

RunResult CliTest::Ramble(const std::vector<std::string>& Args, const std::string& CwdRel,
                          const EnvList& Extra) const {
  return RambleIn(Tree(CwdRel), Args, RambleEnv(Extra));
}

RunResult CliTest::RambleIn(const std::string& Cwd, const std::vector<std::string>& Args,
                            const EnvList& Env) const {
  return RunProgram(RAMBLE_EXE, Args, Cwd, Env);
}

std::vector<Record> CliTest::Log() const {
  std::string Text = ReadAll(LogPath());
  std::vector<Record> Records;
  size_t Pos = 0;
  // A record is the folder, a NUL, the command and another NUL. A record cut short at the end is
  // left out, and the complete ones before it are kept.
  while (Pos < Text.size()) {
    size_t DirEnd = Text.find('\0', Pos);
    size_t CmdEnd = Text.find('\0', DirEnd + 1);
    if (DirEnd == std::string::npos || CmdEnd == std::string::npos) break;
    Records.push_back({Text.substr(Pos, DirEnd - Pos), Text.substr(DirEnd + 1, CmdEnd - DirEnd - 1)});
    Pos = CmdEnd + 1;
  }
  return Records;
}

std::vector<std::string> CliTest::LoggedDirs() const {
  std::vector<std::string> Dirs;
  // With Base "/tmp/x", the folder "/tmp/x/tree/a/b" gives "a/b", "/tmp/x/d/s" gives "#s", and a
  // folder outside both stays a full path. The slash in the comparisons keeps "/tmp/x/tree2" from
  // counting as part of the tree.
  std::string Root = Tree(), Second = DriveD();
  for (const auto& R : Log()) {
    if (R.Dir == Root)
      Dirs.push_back("");
    else if (R.Dir.compare(0, Root.size() + 1, Root + "/") == 0)
      Dirs.push_back(R.Dir.substr(Root.size() + 1));
    else if (R.Dir == Second)
      Dirs.push_back("#");
    else if (R.Dir.compare(0, Second.size() + 1, Second + "/") == 0)
      Dirs.push_back("#" + R.Dir.substr(Second.size() + 1));
    else
      Dirs.push_back(R.Dir);
  }
  return Dirs;
}

RunResult RunInMountNamespace(const std::string& Script, const std::vector<std::string>& Args,
                              const std::string& Cwd, const EnvList& Env, int TimeoutSeconds) {
  // The word "sh" becomes $0 and Args become "$@", so they need no quoting. Through exec the
  // program replaces the shell, and its status becomes that of the run.
  std::vector<std::string> All{"-m", "--propagation", "private", "/bin/sh", "-c",
                               Script + "\nexec \"$@\"", "sh"};
  All.insert(All.end(), Args.begin(), Args.end());
  return RunProgram("/usr/bin/unshare", All, Cwd, Env, TimeoutSeconds);
}

std::string NoMountNamespace(const CliTest& T) {
  if (access("/usr/bin/unshare", X_OK) != 0) return "unshare (util-linux) is not installed";
  std::string Probe = T.Base + "/mount-probe";
  mkdir(Probe.c_str(), 0755);
  RunResult R = RunInMountNamespace("mount -t tmpfs none '" + Probe + "'", {"true"}, T.Base, {}, 30);
  // The tmpfs was mounted inside the namespace alone, so out here the folder is empty and can be
  // removed.
  rmdir(Probe.c_str());
  if (R.Status != 0) return "no mount namespace can be made here: " + R.Err;
  return "";
}

namespace {

// The kernel keeps a program that ran threads of its own (the read-ahead's)
// busy for a moment after its end: a copy over the one just run waits.
void CopyOver(const std::string& From, const std::string& To) {
  // Only a busy target is tried again, up to 200 times at 5 ms, about one second; other errors are
  // thrown at once.
  for (int Try = 0;; ++Try) {
    std::error_code Error;
    std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing, Error);
    if (!Error) return;
    if (Error != std::errc::text_file_busy || Try == 200)
      throw std::filesystem::filesystem_error("copy", From, To, Error);
    usleep(5000);
  }
}

}  // namespace

AsUser::AsUser(const CliTest& T) {
  // An empty Prefix makes Run start the program directly. It also stays empty when Skip is set, so
  // a test has to look at Skip first.
  if (geteuid() != 0) return;
  if (access("/usr/bin/setpriv", X_OK) != 0 && access("/bin/setpriv", X_OK) != 0) {
    Skip = "setpriv (util-linux) is needed to drop root for the permission cases";
    return;
  }
  // The unprivileged user must reach the programs, the tree and the log;
  // the build folder may be closed to it, so the programs are copied.
  chmod(T.Base.c_str(), 0755);
  Program = T.Base + "/ramble";
  Recorder = T.Base + "/recorder";
  CopyOver(RAMBLE_EXE, Program);
  CopyOver(RECORDER_EXE, Recorder);
  // Run appends the arguments after these, so Program must come last. Clearing the groups matters
  // because root's supplementary groups could still grant access.
  Prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", Program};
  // The log must exist before the run: the folder belongs to root with mode 0755, so the
  // unprivileged user could not create a file in it.
  if (FILE* F = fopen(T.LogPath().c_str(), "a")) fclose(F);
  chmod(T.LogPath().c_str(), 0666);
}

RunResult AsUser::Run(const CliTest& T, const std::vector<std::string>& Args,
                      const std::string& Cwd, const EnvList& Extra) {
  EnvList Env{{"RAMBLE_DRIVE_C", T.Tree()}, {"COMSPEC", Recorder},
              {"RAMBLE_TEST_LOG", T.LogPath()}};
  // Extra is appended here without replacing entries as RambleEnv does, so it should hold names
  // not set above.
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  if (Prefix.empty()) return RunProgram(RAMBLE_EXE, Args, Cwd, Env);
  std::vector<std::string> All = Prefix;
  All.insert(All.end(), Args.begin(), Args.end());
  return RunProgram("/usr/bin/setpriv", All, Cwd, Env);
}

RunResult AsUser::RunWithoutProc(const CliTest& T, const std::vector<std::string>& Args,
                                 const std::string& Cwd, const EnvList& Extra) {
  EnvList Env{{"RAMBLE_DRIVE_C", T.Tree()}, {"COMSPEC", Recorder},
              {"RAMBLE_TEST_LOG", T.LogPath()}};
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  // setpriv runs inside the namespace, after the script, so the mount is still done as root. This
  // needs a filled Prefix, which NoRunWithoutProc checks.
  std::vector<std::string> All{"/usr/bin/setpriv"};
  All.insert(All.end(), Prefix.begin(), Prefix.end());
  All.insert(All.end(), Args.begin(), Args.end());
  return RunInMountNamespace("mount -t tmpfs none /proc", All, Cwd, Env, 20);
}

std::string AsUser::NoRunWithoutProc(const CliTest& T) const {
  if (Prefix.empty()) return "hiding /proc needs root";
  return NoHiddenProc(T);
}

std::string NoHiddenProc(const CliTest& T) {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizers read their options and check for leaks through /proc";
#endif
  return NoMountNamespace(T);
}
