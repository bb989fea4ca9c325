// Commands in parallel: folders held as tokens, each with the chain above
// it, so that several can wait for their commands at once; the commands
// started in their folders by handle, their output through pipes, and the
// news of them read with poll.
//
// The process never moves to start a command: a command's child enters its
// folder by the handle held (fchdir in the vfork child), once the path from
// the drive's root has been found to lead to that very folder, and the
// folder to be one the process may enter (tried, as a change of directory
// does, for a folder not its own), as before a command of a run one at a
// time. An ended child is known by a handle of its process where the
// kernel has one, else by asking after each one in turn, a few times a
// second.
//
// The walk's thread finds the folder again and hands the start on to a few
// helper threads: vfork holds the thread that calls it until the child has
// replaced itself, which is most of what a command costs its starter, and
// the walk meanwhile finds and hands on the next. What a start came to, the
// child's pipes and process or the reason it failed, comes back to the walk
// with the news of the children. Where no helper can be had, or a helper's
// own place was wanted for a command under a limit on processes, the walk's
// thread starts the commands itself, as before.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/held_tokens.h"
#include "platform/platform.h"
#include "platform/posix/host.h"

extern char** environ;

using namespace posix_host;

namespace {

platform::HeldTokens<HostState, Chain, Use> Tokens;

// A command to start, and what its start came to.
struct Launch {
  int Child = -1;  // its number
  int Here = -1;   // the folder's handle, held by its token until the command has ended
  int Null = -1;
  std::string Line;
  Interpreter Shell{};         // whose texts are Line's
  int Out = -1, Err = -1;      // the write ends of its pipes; Err -1 when joined to Out
  pid_t Pid = -1;
  int PidFd = -1;
  int Error = 0;               // why it did not start
  bool NoProcess = false;      // there was no process to be had for it
  volatile int ChildError = 0;  // written by the child, which shares our memory until it replaces itself
};

enum class Stage { Free, Starting, Running };

struct Child {
  Stage Is = Stage::Free;
  pid_t Pid = -1;
  int Pipes[2] = {-1, -1};  // the read ends of standard output and error
  int PidFd = -1;           // -1 where the kernel has no handle of a process
  bool Exited = false;
  int Status = 0;
};

// Child N is Children[N].
std::vector<Child> Children;

void CloseFd(int& Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// Starts L's command, from a helper (Mask the walk's signal mask, for the
// child) or from the walk's own thread (Mask null), leaving the write ends
// of its pipes open. Async-signal-safe from the vfork on: the child only
// sets up its handles and replaces itself.
void Spawn(Launch& L, const sigset_t* Mask) {
  // a start given back by a helper is tried again here
  L.Error = 0;
  L.NoProcess = false;
  L.ChildError = 0;
  pid_t Pid = ::vfork();
  if (Pid == 0) {
    // Ctrl-C is the walk's to count, not this child's before it has
    // replaced itself: the one signal the program catches goes back to its
    // default here, as it would at the exec, before the signals a helper
    // keeps off are let through.
    struct sigaction Was;
    if (::sigaction(SIGINT, nullptr, &Was) == 0 && Was.sa_handler != SIG_IGN &&
        Was.sa_handler != SIG_DFL) {
      struct sigaction Default{};
      Default.sa_handler = SIG_DFL;
      ::sigaction(SIGINT, &Default, nullptr);
    }
    if (Mask) ::sigprocmask(SIG_SETMASK, Mask, nullptr);
    // The pipes were made with no waiting on them, for our reads; the
    // command's writes wait as on any pipe.
    int ErrTo = L.Err >= 0 ? L.Err : L.Out;
    if (::dup2(L.Null, 0) < 0 || ::dup2(L.Out, 1) < 0 || ::dup2(ErrTo, 2) < 0 ||
        ::fcntl(1, F_SETFL, 0) != 0 || ::fcntl(2, F_SETFL, 0) != 0 || ::fchdir(L.Here) != 0) {
      L.ChildError = errno;
      ::_exit(127);
    }
    ::execve(L.Shell.Program, L.Shell.Argv, environ);
    L.ChildError = errno;
    ::_exit(127);
  }
  int Error = Pid < 0 ? errno : L.ChildError;
  if (Pid > 0 && Error) {
    int Ignored = 0;
    while (::waitpid(Pid, &Ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (Error) {
    L.Error = Error;
    L.NoProcess = Pid < 0 && Error == EAGAIN;
    return;
  }
  L.Pid = Pid;
#ifdef SYS_pidfd_open
  L.PidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
#endif
}

// The helpers that start commands, and the starts handed to them. Made as
// they are wanted, up to MostHelpers, and kept to the end of the process.
//
// The walk's thread polls the read ends of a command's pipes from the
// moment it hands the start on, and reads what comes, which can only be the
// command's; once they have ended, the start is among Done, for a helper
// puts it there before it closes the write ends.
constexpr size_t MostHelpers = 4;

struct Starters {
  std::mutex Lock;
  std::condition_variable Work;
  std::deque<std::unique_ptr<Launch>> Queue;  // handed on, not yet taken
  std::vector<std::unique_ptr<Launch>> Done;  // started, or failed to
  size_t Live = 0;
  size_t Idle = 0;
  // No more helpers are made: one could not be, or one gave up its place.
  bool NoMore = false;
  sigset_t Mask;  // the walk's signal mask when the first helper was made
  std::vector<pid_t> Ending;  // helpers that gave up their place, by thread id

  void Help() {
    std::unique_lock<std::mutex> Hold(Lock);
    for (;;) {
      Work.wait(Hold, [&] { return !Queue.empty(); });
      std::unique_ptr<Launch> L = std::move(Queue.front());
      Queue.pop_front();
      --Idle;
      Hold.unlock();
      Spawn(*L, &Mask);
      Hold.lock();
      if (L->NoProcess) {
        // Under a limit on processes this thread takes the place of a
        // command: it ends, and the walk's thread starts the command.
        Queue.push_front(std::move(L));
        NoMore = true;
        --Live;
        Ending.push_back(static_cast<pid_t>(::syscall(SYS_gettid)));
        return;
      }
      int Out = L->Out, Err = L->Err;
      Done.push_back(std::move(L));
      ++Idle;
      Hold.unlock();
      ::close(Out);
      if (Err >= 0) ::close(Err);
      Hold.lock();
    }
  }

  // Makes one more helper; false when none can be made. Lock held.
  bool More() {
    auto Run = [](void* Self) -> void* {
      static_cast<Starters*>(Self)->Help();
      return nullptr;
    };
    sigset_t Before;
    bool Made = StartHelper(Run, this, &Before);
    if (Made && !Live) Mask = Before;
    if (Made) ++Live, ++Idle;
    return Made;
  }

  // Hands L on to a helper, making one where all are busy. Gives L back
  // when there is none.
  std::unique_ptr<Launch> Hand(std::unique_ptr<Launch> L) {
    {
      std::lock_guard<std::mutex> Hold(Lock);
      if (Queue.size() >= Idle && Live < MostHelpers && !NoMore && !More()) NoMore = true;
      // With no helper, the walk's thread starts it, after those left
      // before it.
      if (!Live && Queue.empty()) {
        AwaitEnded();
        return L;
      }
      Queue.push_back(std::move(L));
    }
    // told once the lock is let go, which the helper woken takes at once
    Work.notify_one();
    return nullptr;
  }

  // Takes the starts done, and those no helper is left to make.
  void Take(std::vector<std::unique_ptr<Launch>>& Started, std::vector<std::unique_ptr<Launch>>& Left) {
    std::lock_guard<std::mutex> Hold(Lock);
    for (auto& L : Done) Started.push_back(std::move(L));
    Done.clear();
    if (Live) return;
    if (!Queue.empty()) AwaitEnded();
    for (auto& L : Queue) Left.push_back(std::move(L));
    Queue.clear();
  }

  // Waits until the helpers that gave up their place have left it: a
  // thread that has returned still counts among the processes of its user
  // until the kernel has let it go, and /proc then no longer shows it.
  // Lock held, no helper live.
  void AwaitEnded() {
    for (pid_t Id : Ending) {
      char Path[64];
      std::snprintf(Path, sizeof Path, "/proc/self/task/%d", static_cast<int>(Id));
      struct stat St;
      for (int Tries = 0; Tries < 1000 && ::stat(Path, &St) == 0; ++Tries) ::usleep(100);
    }
    Ending.clear();
  }
};

// Never destroyed: a helper may wait on it while the process exits.
Starters& TheStarters() {
  static Starters* S = new Starters;
  return *S;
}

// The start of L has come to an end, its write ends closed: its child
// runs, or News tells it did not start.
void Started(const Launch& L, std::vector<platform::ChildNews>& News) {
  Child& C = Children[static_cast<size_t>(L.Child)];
  if (L.Error) {
    for (int& Fd : C.Pipes) CloseFd(Fd);
    C = Child();
    platform::ChildNews End;
    End.Child = L.Child;
    End.Ended = true;
    End.StartError = L.Error;
    News.push_back(std::move(End));
    return;
  }
  C.Is = Stage::Running;
  C.Pid = L.Pid;
  C.PidFd = L.PidFd;
}

// Starts L here, on the walk's thread.
void SpawnHere(Launch& L, std::vector<platform::ChildNews>& News) {
  Spawn(L, nullptr);
  ::close(L.Out);
  if (L.Err >= 0) ::close(L.Err);
  Started(L, News);
}

// Takes what the helpers did, and starts here what they left.
void TakeStarts(std::vector<platform::ChildNews>& News) {
  static std::vector<std::unique_ptr<Launch>> Done, Left;
  TheStarters().Take(Done, Left);
  for (auto& L : Done) Started(*L, News);
  // Once a process was not to be had, the others left are not tried: they
  // are told as not started with it, so that the walk counts as running only
  // the commands that run.
  bool NoProcess = false;
  for (auto& L : Left) {
    if (!NoProcess) {
      SpawnHere(*L, News);
      NoProcess = L->NoProcess;
      continue;
    }
    L->Error = EAGAIN;
    ::close(L->Out);
    if (L->Err >= 0) ::close(L->Err);
    Started(*L, News);
  }
  Done.clear();
  Left.clear();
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
  // A kernel built for more processors than a cpu_set_t holds refuses a set
  // smaller than its own with EINVAL: a larger one is asked for then.
  for (size_t Bits = CPU_SETSIZE; Bits <= (size_t{1} << 22); Bits *= 2) {
    cpu_set_t* Set = CPU_ALLOC(Bits);
    if (!Set) return 1;
    size_t Size = CPU_ALLOC_SIZE(Bits);
    CPU_ZERO_S(Size, Set);
    int Got = ::sched_getaffinity(0, Size, Set), Error = errno, Count = CPU_COUNT_S(Size, Set);
    CPU_FREE(Set);
    if (Got == 0) return Count > 0 ? Count : 1;
    if (Error != EINVAL) return 1;
  }
  return 1;
}

int HoldCurrent() { return Tokens.HoldCurrent(Host()); }

int MakeCurrent(int N, bool Recheck) {
  HostState& State = Host();
  if (Tokens.MakeCurrent(State, N, Recheck) != 0) return -1;
  // Found again as a change of directory back to it finds it: a command may
  // have taken away the right to enter it.
  Folder* F = CurrentFolder(State);
  if (Recheck && F && F->EntryKnown != State.Commands)
    if (int Error = MayEnter(State, *F)) return Fail(Error);
  return 0;
}

void Release(int N) { Tokens.Release(N); }

int StartCommand(int N, const char* CommandLine, bool Joined, bool& FolderGone) {
  HostState& State = Host();
  FolderGone = false;
  auto* T = Tokens.Of(N);
  if (!T) return Fail(EINVAL);
  // Commands run meanwhile, so what was found of any name before is stale,
  // and what the helpers read ahead is of no use.
  PauseReadAhead();
  // Before the first, nothing of the run's has changed the tree: the folder
  // is taken as it stands, as a run one at a time takes the one it is in,
  // also where a name above it may not be searched.
  bool First = State.Commands == 0;
  ++State.Commands;
  Drive& D = State.Drives[T->Drive];
  Folder* F = Take(State, D, T->Way, T->Way.Deepest(), First ? Use::Here : Use::Look);
  // One whose right to be entered was taken away meanwhile is left as its
  // entry would have left it, as one that is gone is.
  int Denied = F && !First ? MayEnter(State, *F) : 0;
  if (!F || Denied) {
    if (Denied) errno = Denied;
    FolderGone = true;
    return -1;
  }
  // The commands' standard input, opened once for all of them. The pipes
  // are made here, where the folders are held: a lack of handles is met
  // where the walk can make room at once.
  static int Null = -1;
  if (Null < 0) Null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int Out[2] = {-1, -1}, Err[2] = {-1, -1};
  constexpr int Flags = O_CLOEXEC | O_NONBLOCK;
  if (Null < 0 || ::pipe2(Out, Flags) != 0 || (!Joined && ::pipe2(Err, Flags) != 0)) {
    int Error = errno;
    for (int Fd : {Out[0], Out[1], Err[0], Err[1]})
      if (Fd >= 0) ::close(Fd);
    return Fail(Error);
  }
  size_t Slot = 0;
  while (Slot < Children.size() && Children[Slot].Is != Stage::Free) ++Slot;
  if (Slot == Children.size()) Children.emplace_back();
  Child& C = Children[Slot];
  C.Is = Stage::Starting;
  C.Pipes[0] = Out[0];
  C.Pipes[1] = Err[0];
  auto L = std::make_unique<Launch>();
  L->Child = static_cast<int>(Slot);
  L->Here = F->Fd;
  L->Null = Null;
  L->Out = Out[1];
  L->Err = Err[1];
  L->Line = CommandLine;
  L->Shell = InterpreterFor(L->Line.c_str());
  L = TheStarters().Hand(std::move(L));
  if (L) {
    // No helper: started here, and a failure told at once.
    std::vector<ChildNews> Failed;
    SpawnHere(*L, Failed);
    if (!Failed.empty()) return Fail(L->Error);
  }
  return static_cast<int>(Slot);
}

void WaitForChildren(int TimeoutMs, std::vector<ChildNews>& News) {
  static std::vector<pollfd> Fds;
  static std::vector<int> Whose;
  static std::vector<char> Ask;
  Fds.clear();
  Whose.clear();
  TakeStarts(News);
  bool Asking = false;
  for (size_t I = 0; I < Children.size(); ++I) {
    Child& C = Children[I];
    if (C.Is == Stage::Free) continue;
    for (int Fd : C.Pipes)
      if (Fd >= 0) Fds.push_back({Fd, POLLIN, 0}), Whose.push_back(static_cast<int>(I));
    if (C.PidFd >= 0) Fds.push_back({C.PidFd, POLLIN, 0}), Whose.push_back(static_cast<int>(I));
    if (C.Is == Stage::Running && C.PidFd < 0) Asking = true;
  }
  if (!News.empty()) TimeoutMs = 0;
  if (Asking && (TimeoutMs < 0 || TimeoutMs > 20)) TimeoutMs = 20;
  int Ready = ::poll(Fds.data(), Fds.size(), TimeoutMs);
  if (Ready < 0) return;  // a signal: the caller looks at what it set
  // Only a child whose process handle says it ended, or that has none, is
  // asked after.
  Ask.assign(Children.size(), 0);
  for (size_t I = 0; I < Fds.size(); ++I) {
    Child& C = Children[static_cast<size_t>(Whose[I])];
    if (C.Is == Stage::Running && (C.PidFd < 0 || (Fds[I].fd == C.PidFd && Fds[I].revents)))
      Ask[static_cast<size_t>(Whose[I])] = 1;
    if (!Fds[I].revents) continue;
    for (int S = 0; S < 2; ++S) {
      if (Fds[I].fd != C.Pipes[S]) continue;
      // Nothing to read and no writer left: the end, told without a read.
      if (!(Fds[I].revents & POLLIN)) CloseFd(C.Pipes[S]);
      else Drain(Whose[I], S + 1, C.Pipes[S], News, (Fds[I].revents & POLLHUP) != 0);
    }
  }
  // Those whose pipes ended have had their starts put among Done; they are
  // asked after once their process handles have been polled.
  TakeStarts(News);
  HostState& State = Host();
  for (size_t I = 0; I < Ask.size(); ++I) {
    Child& C = Children[I];
    if (C.Is != Stage::Running) continue;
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
    C = Child();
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
