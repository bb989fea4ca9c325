// Commands in parallel: folders held as tokens, each with the chain above
// it, so that several can wait for their commands at once; the commands
// started in their folders by handle, their output through pipes, and the
// news of them read with poll.
//
// The process never moves: a command's child enters its folder by the
// handle held (fchdir in the vfork child), once the path from the drive's
// root has been found to lead to that very folder, as before a command of a
// run one at a time. An ended child is known by a handle of its process
// where the kernel has one, else by asking after each one in turn, a few
// times a second.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_tokens.h"
#include "platform/platform.h"
#include "platform/posix/host.h"

extern char** environ;

using namespace posix_host;

namespace {

platform::HeldTokens<HostState, Chain, Use> Tokens;

struct Child {
  pid_t Pid = -1;
  int Pipes[2] = {-1, -1};  // the read ends of standard output and error
  int PidFd = -1;           // -1 where the kernel has no handle of a process
  bool Exited = false;
  int Status = 0;
};

// Child N is Children[N]; Pid is -1 once it is told ended.
std::vector<Child> Children;

void CloseFd(int& Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// A pipe holds at most 1 MiB, unless its reader asked for more: all a
// command wrote before it ended is read in so many pieces. Whatever it left
// running that writes on would keep a reader of all there is forever.
constexpr int MostPieces = 17;

// Reads what Fd holds now into News for child N, one piece or (All) up to
// MostPieces; closes it at its end.
void Drain(int N, int Stream, int& Fd, std::vector<platform::ChildNews>& News, bool All) {
  char Buf[65536];
  for (int Pieces = 0; Fd >= 0 && Pieces < MostPieces; ++Pieces) {
    ssize_t Got = ::read(Fd, Buf, sizeof Buf);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0 && errno == EAGAIN) return;
    if (Got <= 0) {
      CloseFd(Fd);
      return;
    }
    platform::ChildNews Bytes;
    Bytes.Child = N;
    Bytes.Stream = Stream;
    Bytes.Bytes.assign(Buf, static_cast<size_t>(Got));
    News.push_back(std::move(Bytes));
    if (!All) return;
  }
}

int StatusOf(int WaitStatus) { return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 99; }

}  // namespace

namespace platform {

int Processors() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (::sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
  int Count = CPU_COUNT(&Set);
  return Count > 0 ? Count : 1;
}

int HoldCurrent() { return Tokens.HoldCurrent(Host()); }

int MakeCurrent(int N, bool Recheck) { return Tokens.MakeCurrent(Host(), N, Recheck); }

void Release(int N) { Tokens.Release(N); }

int StartCommand(int N, const char* CommandLine, bool Joined, bool& FolderGone) {
  HostState& State = Host();
  FolderGone = false;
  auto* T = Tokens.Of(N);
  if (!T) return Fail(EINVAL);
  // Commands run meanwhile, so what was found of any name before is stale,
  // and what the helpers read ahead is of no use.
  PauseReadAhead();
  ++State.Commands;
  Drive& D = State.Drives[T->Drive];
  Folder* F = Take(State, D, T->Way, T->Way.Deepest(), Use::Look);
  if (!F) {
    FolderGone = true;
    return -1;
  }
  int Out[2] = {-1, -1}, Err[2] = {-1, -1};
  // The commands' standard input, opened once for all of them.
  static int Null = -1;
  if (Null < 0) Null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (Null < 0 || ::pipe2(Out, O_CLOEXEC) != 0 || (!Joined && ::pipe2(Err, O_CLOEXEC) != 0)) {
    int Error = errno;
    for (int Fd : {Out[0], Out[1], Err[0], Err[1]})
      if (Fd >= 0) ::close(Fd);
    return Fail(Error);
  }
  Interpreter Shell = InterpreterFor(CommandLine);
  int Here = F->Fd, ErrTo = Joined ? Out[1] : Err[1];
  // As for a command one at a time, the child only replaces itself or ends.
  static volatile int StartError;
  StartError = 0;
  pid_t Pid = ::vfork();
  if (Pid == 0) {
    if (::dup2(Null, 0) < 0 || ::dup2(Out[1], 1) < 0 || ::dup2(ErrTo, 2) < 0 ||
        ::fchdir(Here) != 0) {
      StartError = errno;
      ::_exit(127);
    }
    ::execve(Shell.Program, Shell.Argv, environ);
    StartError = errno;
    ::_exit(127);
  }
  int Error = Pid < 0 ? errno : StartError;
  ::close(Out[1]);
  if (Err[1] >= 0) ::close(Err[1]);
  if (Pid > 0 && Error) {
    int Ignored = 0;
    while (::waitpid(Pid, &Ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (Error) {
    ::close(Out[0]);
    if (Err[0] >= 0) ::close(Err[0]);
    return Fail(Error);
  }
  Child C;
  C.Pid = Pid;
  C.Pipes[0] = Out[0];
  C.Pipes[1] = Err[0];
  // A new pipe's read end has no status flag but this one; a process
  // handle is closed on exec from the start.
  for (int Fd : C.Pipes)
    if (Fd >= 0) ::fcntl(Fd, F_SETFL, O_NONBLOCK);
#ifdef SYS_pidfd_open
  C.PidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
#endif
  for (size_t I = 0; I < Children.size(); ++I)
    if (Children[I].Pid < 0) {
      Children[I] = C;
      return static_cast<int>(I);
    }
  Children.push_back(C);
  return static_cast<int>(Children.size() - 1);
}

void WaitForChildren(int TimeoutMs, std::vector<ChildNews>& News) {
  std::vector<pollfd> Fds;
  std::vector<int> Whose;
  bool Asking = false;
  for (size_t I = 0; I < Children.size(); ++I) {
    Child& C = Children[I];
    if (C.Pid < 0) continue;
    for (int Fd : C.Pipes)
      if (Fd >= 0) Fds.push_back({Fd, POLLIN, 0}), Whose.push_back(static_cast<int>(I));
    if (C.PidFd >= 0) Fds.push_back({C.PidFd, POLLIN, 0}), Whose.push_back(static_cast<int>(I));
    if (C.PidFd < 0) Asking = true;
  }
  if (Asking && (TimeoutMs < 0 || TimeoutMs > 20)) TimeoutMs = 20;
  int Ready = ::poll(Fds.data(), Fds.size(), TimeoutMs);
  if (Ready < 0) return;  // a signal: the caller looks at what it set
  // Only a child whose process handle says it ended, or that has none, is
  // asked after.
  std::vector<char> Ask(Children.size(), 0);
  for (size_t I = 0; I < Fds.size(); ++I) {
    Child& C = Children[static_cast<size_t>(Whose[I])];
    if (C.PidFd < 0 || (Fds[I].fd == C.PidFd && Fds[I].revents)) Ask[static_cast<size_t>(Whose[I])] = 1;
    if (!Fds[I].revents) continue;
    for (int S = 0; S < 2; ++S)
      if (Fds[I].fd == C.Pipes[S]) Drain(Whose[I], S + 1, C.Pipes[S], News, false);
  }
  HostState& State = Host();
  for (size_t I = 0; I < Children.size(); ++I) {
    Child& C = Children[I];
    if (C.Pid < 0) continue;
    if (!C.Exited && (Ask[I] || C.PidFd < 0)) {
      int WaitStatus = 0;
      pid_t Got = ::waitpid(C.Pid, &WaitStatus, WNOHANG);
      if (Got == C.Pid) {
        C.Exited = true;
        C.Status = StatusOf(WaitStatus);
      } else if (Got < 0 && errno == ECHILD) {
        C.Exited = true;
        C.Status = 99;
      }
    }
    if (!C.Exited) continue;
    // All the command wrote is in its pipes by now; whatever it left
    // running that still holds them is not waited for.
    for (int S = 0; S < 2; ++S) {
      Drain(static_cast<int>(I), S + 1, C.Pipes[S], News, true);
      CloseFd(C.Pipes[S]);
    }
    CloseFd(C.PidFd);
    ChildNews End;
    End.Child = static_cast<int>(I);
    End.Ended = true;
    End.Status = C.Status;
    News.push_back(std::move(End));
    C.Pid = -1;
    C.Exited = false;
    ++State.Commands;
  }
}

size_t WriteAsIs(std::FILE* File, const char* Data, size_t Len) { return std::fwrite(Data, 1, Len, File); }

std::FILE* TemporaryFile() {
  const char* Dir = std::getenv("TMPDIR");
  if (!Dir || Dir[0] != '/') Dir = "/tmp";
  int Fd = ::open(Dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Fd < 0 && errno != EMFILE && errno != ENFILE) {
    // A file system without unnamed files: one named, and its name removed at once.
    std::string Name = std::string(Dir) + "/ramble.XXXXXX";
    Fd = ::mkostemp(Name.data(), O_CLOEXEC);
    if (Fd >= 0) ::unlink(Name.c_str());
  }
  if (Fd < 0) return nullptr;
  std::FILE* File = ::fdopen(Fd, "w+b");
  if (!File) ::close(Fd);
  return File;
}

void EndAsInterrupted() {
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
  std::_Exit(128 + SIGINT);  // SIGINT blocked: ended as a shell tells it
}

std::string LineEraser(int) { return "\r\033[K"; }

int ErrorTerminalWidth() {
  if (!::isatty(2)) return 0;
  winsize Size{};
  if (::ioctl(2, TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0) return 80;
  return Size.ws_col;
}

}  // namespace platform
