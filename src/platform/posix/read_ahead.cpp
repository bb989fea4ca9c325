// Reading ahead of the walk on a cold tree. Where every folder must first
// come from the disk, the walk waits for each in turn; a few helper threads
// read the folders it will reach next, in its order, so that their blocks are
// in the page cache by the time it gets there. What they read is thrown
// away: every decision of the walk is still made from its own reads through
// its own handles.
//
// The helpers open nothing but folders, one name at a time below a folder
// the walk holds or one they opened so, with O_DIRECTORY | O_NOFOLLOW: never
// a file, never a link, never a path. They never read through a handle the
// walk holds, whose offset is the walk's. They stop before a command starts,
// and drop what they had, for a command may change any folder; they start
// again from the folder the walk lists next, once the command has ended.
//
// They start only where the walk waits for the disk (see Stretch): there
// what the helpers cost the walk, a microsecond or two a folder, is small
// beside what they save; on a warm tree it would not be. Once started they
// go on to the end of the walk.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host.h"

namespace posix_host {
namespace {

constexpr int Helpers = 16;
// How many folders the helpers may be ahead of the walk.
constexpr unsigned long Lead = 4096;
// On a warm tree the walk never waits; on a cold one it waits for the disk
// in most folders, 100 us and more each time. The helpers start once the
// walk has waited in a quarter of the folders of a stretch of them with no
// command among them (a command is waited for too).
constexpr unsigned long Stretch = 64;

constexpr int AsFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The handles the helpers hold, of the nodes and of the folders being read.
std::atomic<int> Handles{0};

// A folder the helpers read ahead below: open on a handle of their own, with
// the names of its subfolders in the walk's order, those still to be read
// from Next on. Its place in the walk's order is Key, the places of the
// folders on the way to it among their siblings; the next subfolder to read
// is at Key and Index.
struct Node {
  int Fd = -1;         // counted in Handles
  std::string Names;   // each with its NUL
  size_t Next = 0;
  std::vector<uint32_t> Key;
  uint32_t Index = 0;
  bool Unread = true;  // its names are not known yet
  bool Reading = false;
  std::string After;   // only the names after this one are read ahead

  bool Done() const { return !Unread && !Reading && Next >= Names.size(); }
  // Whether the walk reaches the next subfolder of this node before that of Other.
  bool Before(const Node& Other) const {
    size_t Common = std::min(Key.size(), Other.Key.size());
    for (size_t I = 0; I < Common; ++I)
      if (Key[I] != Other.Key[I]) return Key[I] < Other.Key[I];
    uint32_t Mine = Key.size() > Common ? Key[Common] : Index;
    uint32_t Theirs = Other.Key.size() > Common ? Other.Key[Common] : Other.Index;
    return Mine < Theirs || (Mine == Theirs && Key.size() > Other.Key.size());
  }
  ~Node() {
    if (Fd >= 0) {
      ::close(Fd);
      --Handles;
    }
  }
};

using Shared = std::shared_ptr<Node>;

// The names of the subfolders of the folder open as Fd that the walk would
// list, after After, in byte order, each with its NUL. The walk lists no
// link, no dot name and none it could not write as a path.
std::string Subfolders(int Fd, const std::string& After, std::vector<char>& Buf) {
  std::vector<std::string_view> Found;
  std::string Text;
  for (;;) {
    ssize_t Got = ::getdents64(Fd, Buf.data(), Buf.size());
    if (Got <= 0) break;
    for (ssize_t Pos = 0; Pos < Got;) {
      auto* Entry = reinterpret_cast<const struct dirent64*>(Buf.data() + Pos);
      Pos += Entry->d_reclen;
      const char* Name = Entry->d_name;
      if (Entry->d_type != DT_DIR || Name[0] == '.' || HoldsEither(Name, '\\', ':')) continue;
      if (std::strcmp(Name, After.c_str()) <= 0) continue;
      Text.append(Name, std::strlen(Name) + 1);
    }
  }
  for (size_t Pos = 0; Pos < Text.size(); Pos += Found.back().size() + 1)
    Found.emplace_back(Text.data() + Pos);
  std::sort(Found.begin(), Found.end());
  std::string Sorted;
  Sorted.reserve(Text.size());
  for (std::string_view Name : Found) Sorted.append(Name.data(), Name.size()).push_back('\0');
  return Sorted;
}

struct ReadAhead {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<Shared> Nodes;     // the folders the helpers read ahead below
  bool Paused = true;            // until the first start
  std::atomic<bool> Restart{true};  // from the folder the walk lists next
  unsigned long Generation = 0;  // counts the drops
  // Folders the walk listed since the last start, and the helpers took: they
  // rest once they are Lead ahead, until the walk has caught up half of it.
  std::atomic<unsigned long> Walked{0}, Read{0};
  std::atomic<bool> Full{false};
  int Busy = 0;                  // helpers in a call of the system
  int MaxHandles = 0;
  bool Running = false;          // the helpers have started
  int Live = 0;                  // helpers started
  bool Decided = false;          // whether they do is known
  bool Forced = false;
  size_t StartDepth = 0;         // of the folder the walk started in
  bool HaveStart = false;
  unsigned long Seen = 0;        // folders listed before the helpers start
  long LastWaits = 0;
  unsigned long LastCommands = Never;

  // The node whose next subfolder the walk reaches first, of those that
  // are not being read; null when there is none, or the helpers must wait.
  Node* Next() {
    if (Paused || Full) return nullptr;
    if (Read >= Walked + Lead) {
      Full = true;
      return nullptr;
    }
    Nodes.erase(std::remove_if(Nodes.begin(), Nodes.end(), [](const Shared& N) { return N->Done(); }),
                Nodes.end());
    Node* First = nullptr;
    for (const Shared& N : Nodes)
      if (!N->Reading && (!First || N->Before(*First))) First = N.get();
    return First;
  }

  void Help() {
    std::vector<char> Buf(8 * 1024);
    std::unique_lock<std::mutex> Hold(Lock);
    for (;;) {
      Node* First = nullptr;
      Changed.wait(Hold, [&] { return (First = Next()) != nullptr; });
      unsigned long Gen = Generation;
      if (First->Unread) {
        First->Unread = false;
        First->Reading = true;
        ++Busy;
        Hold.unlock();
        std::string Names = Subfolders(First->Fd, First->After, Buf);
        Hold.lock();
        --Busy;
        First->Reading = false;
        First->Names = std::move(Names);
        Changed.notify_all();
        continue;
      }
      if (Handles >= MaxHandles) {
        // none to spare until a node is done with
        Changed.wait_for(Hold, std::chrono::milliseconds(1));
        continue;
      }
      auto Child = std::make_shared<Node>();
      Child->Key = First->Key;
      Child->Key.push_back(First->Index++);
      Child->Unread = false;
      std::string Name = First->Names.c_str() + First->Next;
      First->Next += Name.size() + 1;
      int Dir = First->Fd;
      // done with: the node goes, and its handle with it, once no helper reads below it
      Shared Parent;
      for (const Shared& N : Nodes)
        if (N.get() == First) Parent = N;
      ++Read;
      ++Busy;
      Hold.unlock();
      ++Handles;
      Child->Fd = ::openat(Dir, Name.c_str(), AsFolder);
      if (Child->Fd < 0)
        --Handles;
      else
        Child->Names = Subfolders(Child->Fd, std::string(), Buf);
      Parent.reset();
      Hold.lock();
      --Busy;
      if (Generation == Gen && !Child->Names.empty()) Nodes.push_back(std::move(Child));
      Changed.notify_all();
    }
  }

  // Starts the helpers; false when none could be had.
  bool Start() {
    for (int I = 0; I < Helpers; ++I) {
      auto Run = [](void* Self) -> void* {
        static_cast<ReadAhead*>(Self)->Help();
        return nullptr;
      };
      std::lock_guard<std::mutex> Hold(Lock);
      if (StartHelper(Run, this)) ++Live;
    }
    return Live > 0;
  }

  // Reads ahead from the folder the walk has just listed: below it first,
  // then after it in each folder above it, up to the one the walk started in.
  // The walk's way down is at place 0 of each folder on it.
  void StartFrom(HostState& State) {
    Drive& D = State.Drives[State.Current];
    Chain& Way = CurrentChain(State, D);
    Walked = Read = 0;
    Full = false;
    for (size_t Depth = StartDepth; Depth <= D.Depth && Handles < MaxHandles; ++Depth) {
      const Folder& F = *Way.Folders[Depth];
      if (F.Fd < 0) continue;
      // a handle of the helpers' own, whose offset is not the walk's
      auto N = std::make_shared<Node>();
      ++Handles;
      N->Fd = ::openat(F.Fd, ".", AsFolder);
      if (N->Fd < 0) {
        --Handles;
        continue;
      }
      N->Key.assign(Depth - StartDepth, 0);
      if (Depth < D.Depth) {
        N->After = Way.Folders[Depth + 1]->Name;
        N->Index = 1;
      }
      Nodes.push_back(std::move(N));
    }
    Paused = false;
    Changed.notify_all();
  }

  // Whether the walk waits for the disk, told by how often the kernel has
  // put its thread to sleep: asked once a stretch of folders, so that a warm
  // tree's walk pays one call for 64 folders.
  bool Decide(HostState& State) {
    if (Seen++ % Stretch != 0) return false;
    struct rusage Use;
    if (::getrusage(RUSAGE_THREAD, &Use) != 0) return false;
    bool Counts = Seen > 1 && LastCommands == State.Commands;
    long Waits = Use.ru_nvcsw - LastWaits;
    LastWaits = Use.ru_nvcsw;
    LastCommands = State.Commands;
    return Counts && static_cast<unsigned long>(Waits) * 4 >= Stretch;
  }

  void Listed(HostState& State) {
    if (State.Current < 0) return;
    Drive& D = State.Drives[State.Current];
    if (!HaveStart) {
      StartDepth = D.Depth;
      HaveStart = true;
    }
    if (D.Depth < StartDepth) return;
    if (!Running) {
      if (Decided || (!Forced && !Decide(State))) return;
      Decided = true;
      if (MaxHandles < 16 || !Start()) return;
      Running = true;
    }
    // Most folders of the walk take no lock.
    ++Walked;
    if (!Full && !Restart) return;
    std::lock_guard<std::mutex> Hold(Lock);
    if (Restart) {
      Restart = false;
      return StartFrom(State);
    }
    if (Full && Read <= Walked + Lead / 2) {
      Full = false;
      Changed.notify_all();
    }
  }

  void Pause() {
    if (!Running) return;
    std::vector<Shared> Old;
    std::unique_lock<std::mutex> Hold(Lock);
    if (Paused) return;
    Paused = Restart = true;
    ++Generation;
    Old.swap(Nodes);
    // none may be in a call once the command starts
    Changed.wait(Hold, [&] { return Busy == 0; });
  }
};

ReadAhead* TheReadAhead() {
  // Never destroyed: the helpers may be at work when the process ends, from
  // however deep in the walk.
  static ReadAhead* R = [] {
    auto* New = new ReadAhead;
    // A limit on open files is the walk's: the helpers keep to a part of
    // what is left beside the deepest walk, and with a low limit start not.
    struct rlimit Limit;
    if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
      New->MaxHandles = static_cast<int>(std::min<rlim_t>(
          256, Limit.rlim_cur > 512 ? (Limit.rlim_cur - 512) / 2 : 0));
    else
      New->MaxHandles = 256;
#ifdef RAMBLE_READ_AHEAD_SWITCH
    // For the tests only: RAMBLE_READ_AHEAD=always starts the helpers at the
    // first folder, whatever the tree; =never keeps them from starting.
    if (const char* Setting = std::getenv("RAMBLE_READ_AHEAD")) {
      New->Forced = std::strcmp(Setting, "always") == 0;
      New->Decided = std::strcmp(Setting, "never") == 0;
    }
#endif
    return New;
  }();
  return R;
}

}  // namespace

void ReadAheadListed(HostState& State) { TheReadAhead()->Listed(State); }

bool StartHelper(void* (*Run)(void*), void* Self, sigset_t* Before) {
  // A helper needs little stack, and takes no signal meant for the walk.
  // SIGCHLD, at its default, is let through: sent to a thread that blocks
  // it, as to the parent of the commands a helper starts, it would be kept
  // for the walk's thread to take, once for every command.
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, 128 * 1024);
  pthread_attr_setdetachstate(&Attr, PTHREAD_CREATE_DETACHED);
  sigset_t All, Was;
  sigfillset(&All);
  sigdelset(&All, SIGCHLD);
  pthread_sigmask(SIG_SETMASK, &All, &Was);
  if (Before) *Before = Was;
  pthread_t Thread;
  bool Made = pthread_create(&Thread, &Attr, Run, Self) == 0;
  pthread_sigmask(SIG_SETMASK, &Was, nullptr);
  pthread_attr_destroy(&Attr);
  return Made;
}

void PauseReadAhead() { TheReadAhead()->Pause(); }

}  // namespace posix_host

namespace platform {

void NoReadAhead() { posix_host::TheReadAhead()->Decided = true; }

}  // namespace platform
