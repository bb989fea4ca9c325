// The folders the host holds open, and the one way to one of them.
//
// Every folder the program stands in is held open, with every folder on the
// way to it from its drive's root: each drive's current directory with the
// chain above it, the initial folder's chain, the drives' roots. A change of
// directory to a folder held takes its handle and resolves no path, so it is
// cheap and nothing swapped in since can redirect it; new folders are opened
// one name at a time below a held one, the walk's with links refused, a typed
// path's as the user wrote it. The walk holds one folder for each level it is
// at: going down into a folder first releases what its drive held below the
// parent.
//
// Take is the only way to a held folder, and the place of the rule that
// keeps the walk in its tree after a command (see host.h). The process's
// working folder moves only where something needs it there: a command, or a
// try of whether a folder may be entered, which after a command is made for
// each folder the walk goes back to.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/host.h"

namespace posix_host {

Folder::~Folder() {
  if (Fd >= 0) ::close(Fd);
}

namespace {

// A limit on open files is used up by the folders held, so it must be met
// where a folder is entered, which then fails and says so, and never by a
// listing, a check file or a look at a name, whose failure would pass for an
// empty folder, a missing file or a folder gone. A few handles are kept in
// hand for those: before a folder is held, the spare ones are made whole
// again, and a handle needed only for a moment borrows one of them (see
// Borrowing) when it finds none free. The most a check file needs at once
// is three: the root of a drive it is the first to use, held from then on,
// and the file looked at with the one read, or, without /proc, two folders
// on the way its links take to another file system, once the file looked at
// is known by its file handle instead.
constexpr size_t SpareHandles = 3;

bool TopUpSpare(HostState& State) {
  while (State.Spare.size() < SpareHandles) {
    int Fd = ::open("/", O_PATH | O_CLOEXEC);
    if (Fd < 0) return false;
    State.Spare.push_back(Fd);
  }
  return true;
}

// Takes the handle Fd, of what St describes, for F.
void Adopt(HostState& State, Folder& F, int Fd, bool Readable, const struct stat& St) {
  if (F.Fd >= 0) ::close(F.Fd);
  F.Fd = Fd;
  F.Readable = Readable;
  F.Read = false;
  F.Dev = St.st_dev;
  F.Ino = St.st_ino;
  F.Opened = State.Commands;
  Describe(State, F, St);
}

// Opens the folder Name below the folder open as Dir (or the host path Name
// when Dir is AT_FDCWD): for reading where that is allowed, else only as a
// path, and tells what it is in St. Links are followed only when FollowLinks
// is set; a link met where none may be is not a folder of the tree
// (ENOTDIR). The spare handles are first made whole, unless MayBorrow is
// set: then one of them is taken when no handle is free. Returns the handle,
// or -1 with errno.
int OpenFolderAt(HostState& State, int Dir, const char* Name, bool FollowLinks, bool MayBorrow,
                 bool& Readable, struct stat& St) {
  if (!MayBorrow && !TopUpSpare(State)) return -1;
  int Flags = O_DIRECTORY | O_CLOEXEC | (FollowLinks ? 0 : O_NOFOLLOW);
  auto Open = [&](int Access) {
    auto Once = [&] { return ::openat(Dir, Name, Access | Flags); };
    return MayBorrow ? Borrowing(State, Once) : Once();
  };
  int Fd = Open(O_RDONLY);
  Readable = Fd >= 0;
  if (Fd < 0 && errno == EACCES) Fd = Open(O_PATH);
  if (Fd < 0 || ::fstat(Fd, &St) != 0) {
    int Error = errno == ELOOP && !FollowLinks ? ENOTDIR : errno;
    if (Fd >= 0) ::close(Fd);
    return Fail(Error);
  }
  return Fd;
}

// The same, held: a new folder, whose name led to it now. Returns null with
// Error.
Held OpenFolder(HostState& State, int Dir, const char* Name, bool FollowLinks, int& Error,
                bool MayBorrow = false) {
  bool Readable = false;
  struct stat St;
  int Fd = OpenFolderAt(State, Dir, Name, FollowLinks, MayBorrow, Readable, St);
  if (Fd < 0) {
    Error = errno;
    return nullptr;
  }
  auto F = std::make_shared<Folder>();
  Adopt(State, *F, Fd, Readable, St);
  if (Dir != AT_FDCWD) F->Name = Name;
  F->Serial = ++State.Serials;
  F->Checked = State.Commands;
  return F;
}

// A folder known by its name only, below one that could not be searched.
Held NameOnly(HostState& State, const std::string& Name) {
  auto F = std::make_shared<Folder>();
  F->Name = Name;
  F->Serial = ++State.Serials;
  return F;
}

// Whether the process may enter F: found out by entering it, as a change of
// directory does. Returns 0 or the errno.
int TryEntry(HostState& State, Folder& F) {
  if (::fchdir(F.Fd) != 0) return errno;
  State.Working = F.Serial;
  F.EntryKnown = State.Commands;
  F.EntryGuessed = false;
  return 0;
}

// Whether the name of D's root still leads to the folder held for it. Its
// path was resolved when the drive was mapped: a link at its end is a
// change too.
int RecheckRoot(HostState& State, const Drive& D, Folder& Root) {
  if (Root.Checked == State.Commands) return 0;
  struct stat Now;
  if (::lstat(RootPath(D), &Now) != 0) return errno;
  if (!S_ISDIR(Now.st_mode)) return ENOTDIR;
  if (Now.st_dev != Root.Dev || Now.st_ino != Root.Ino) return ENOENT;
  Root.Checked = State.Commands;
  return 0;
}

// F's name has just led to Fd, a path handle, which is taken: it must be
// the folder held, and becomes it for one known by its name only. Returns 0
// or an errno.
int Found(HostState& State, Folder& F, int Fd) {
  struct stat Now;
  if (::fstat(Fd, &Now) != 0) {
    int Error = errno;
    ::close(Fd);
    return Error;
  }
  if (F.Fd < 0) {
    Adopt(State, F, Fd, false, Now);
  } else {
    ::close(Fd);
    // Another folder moved in under the name: the one held is gone from here.
    if (Now.st_dev != F.Dev || Now.st_ino != F.Ino) return ENOENT;
  }
  Describe(State, F, Now);
  F.Checked = State.Commands;
  return 0;
}

#ifdef SYS_openat2
// Finds Way's folder at Depth from the root by its path in one call, no link
// allowed on the way. Returns 0, an errno, or -1 when the kernel cannot.
int ByOneLookup(HostState& State, Chain& Way, size_t Depth) {
  std::string Rel(Way.Text, Way.Ends[0] + 1, Way.Ends[Depth] - Way.Ends[0] - 1);
  std::replace(Rel.begin(), Rel.end(), '\\', '/');
  struct open_how How {};
  How.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  How.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  int Root = Way.Folders[0]->Fd;
  int Fd = Borrowing(State, [&] {
    return static_cast<int>(::syscall(SYS_openat2, Root, Rel.c_str(), &How, sizeof How));
  });
  if (Fd < 0) {
    int Error = errno;
    if (Error == ENOSYS || Error == EPERM || Error == EINVAL || Error == E2BIG) {
      State.OneLookup = false;
      return -1;
    }
    // a link on the way, where none may be
    return Error == ELOOP ? ENOTDIR : Error == EXDEV ? ENOENT : Error;
  }
  return Found(State, *Way.Folders[Depth], Fd);
}
#endif

// Finds Way's folder at Depth by its path from the root, one name at a
// time, each link followed only where the user typed it: where a typed link
// is on the way, or the kernel has no lookup without links. As with one
// lookup, only the folder itself must be the one held. Returns 0 or an
// errno.
int ByEachName(HostState& State, Chain& Way, size_t Depth) {
  int Dir = Way.Folders[0]->Fd, Opened = -1;
  for (size_t I = 1; I <= Depth && Dir >= 0; ++I) {
    const Folder& F = *Way.Folders[I];
    int Flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (F.TypedLink ? 0 : O_NOFOLLOW);
    int Next = Borrowing(State, [&] { return ::openat(Dir, F.Name.c_str(), Flags); });
    int Error = errno;
    if (Opened >= 0) ::close(Opened);
    Dir = Opened = Next;
    // a link where none may be, or a file, in its place
    if (Next < 0) return Error == ELOOP ? ENOTDIR : Error;
  }
  return Found(State, *Way.Folders[Depth], Opened);
}

// The root of D and Way's folder at Depth, found by their names again where
// a command has run since. Returns 0 or an errno.
int Recheck(HostState& State, const Drive& D, Chain& Way, size_t Depth) {
  if (int Error = RecheckRoot(State, D, *Way.Folders[0])) return Error;
  Folder& F = *Way.Folders[Depth];
  if (Depth == 0 || (F.Fd >= 0 && F.Checked == State.Commands)) return 0;
#ifdef SYS_openat2
  if (!F.LinkAbove && State.OneLookup)
    if (int Error = ByOneLookup(State, Way, Depth); Error >= 0) return Error;
#endif
  return ByEachName(State, Way, Depth);
}

// Where a path text leads: the deepest folder held on its way, and the names
// below it, '\' between them.
struct Place {
  int Drive = 0;
  Chain* Way = nullptr;
  size_t Depth = 0;
  std::string Rest;
};

int Locate(HostState& State, const char* Path, Place& P) {
  // The text of a folder held, as GetCwd gives it, needs no working out:
  // the walk changes back to such texts at every level.
  if (Path[0] && Path[1] == ':' && Path[2] == '\\') {
    int Index = DriveIndexOf(Path[0]);
    if (Index >= 0 && State.Drives[Index].Exists) {
      Drive& D = State.Drives[Index];
      size_t Len = std::strlen(Path), Whole = Len == 3 ? 2 : Len, Matched = 0;
      Chain* Ways[] = {&D.Trail, Index == State.HomeDrive ? &State.Home : nullptr};
      for (Chain* Way : Ways) {
        if (!Way) continue;
        size_t I = MatchText(*Way, Path, Len, SIZE_MAX, Matched);
        if (I != SIZE_MAX && Matched == Whole) {
          P = {Index, Way, I, {}};
          return 0;
        }
      }
    }
  }
  std::string Key;
  if (int Error = Resolve(State, Path, P.Drive, Key)) return Error;
  Drive& D = State.Drives[P.Drive];
  if (int Error = HoldRoot(State, D)) return Error;
  size_t Matched = 0, OnHome = 0;
  P.Way = &D.Trail;
  P.Depth = MatchText(D.Trail, Key.data(), Key.size(), SIZE_MAX, Matched);
  // The initial folder's chain, where that holds more of the way.
  if (P.Drive == State.HomeDrive) {
    size_t I = MatchText(State.Home, Key.data(), Key.size(), SIZE_MAX, OnHome);
    if (I != SIZE_MAX && OnHome > Matched) {
      P.Way = &State.Home;
      P.Depth = I;
      Matched = OnHome;
    }
  }
  P.Rest = Matched < Key.size() ? Key.substr(Matched + 1) : std::string();
  return 0;
}

}  // namespace

void Describe(HostState& State, Folder& F, const struct stat& St) {
  F.Mode = St.st_mode;
  F.Uid = St.st_uid;
  F.Links = St.st_nlink;
  F.Size = St.st_size;
  F.Looked = State.Commands;
}

size_t MatchText(const Chain& Way, const char* Key, size_t Len, size_t Limit, size_t& Matched) {
  if (Way.Empty() || Len < 2 || Key[1] != ':' || DriveIndexOf(Key[0]) != Way.Text[0] - 'A')
    return SIZE_MAX;
  if (Len == 3 && Key[2] == '\\') Len = 2;
  size_t Max = std::min(Len, Way.Text.size()), Same = 2;
  // most often the whole of the shorter is the same
  if (std::memcmp(Key + 2, Way.Text.data() + 2, Max - 2) == 0)
    Same = Max;
  else
    while (Key[Same] == Way.Text[Same]) ++Same;
  auto Within = std::upper_bound(Way.Ends.begin(), Way.Ends.end(), Same);
  size_t I = std::min(static_cast<size_t>(Within - Way.Ends.begin()) - 1, Limit);
  while (I > 0 && Way.Ends[I] != Len && Key[Way.Ends[I]] != '\\') --I;
  Matched = Way.Ends[I];
  return I;
}

int HoldRoot(HostState& State, Drive& D, bool MayBorrow) {
  if (!D.Trail.Empty()) return 0;
  int Error = 0;
  Held Root = OpenFolder(State, AT_FDCWD, RootPath(D), true, Error, MayBorrow);
  if (!Root) return Error;
  D.Trail.Start(static_cast<int>(&D - State.Drives), std::move(Root));
  D.Depth = 0;
  D.OnHome = false;
  return 0;
}

int HoldHome(HostState& State, const std::string& Rel) {
  Drive& D = State.Drives[State.Current];
  if (int Error = HoldRoot(State, D)) return Error;
  // Where the process is, which needs no right to search it.
  struct stat Here;
  if (::fstatat(AT_FDCWD, "", &Here, AT_EMPTY_PATH) != 0) return errno;
  Chain Way = D.Trail;
  bool Broken = false;
  for (size_t Pos = 0; Pos < Rel.size();) {
    size_t End = std::min(Rel.find('/', Pos), Rel.size());
    std::string Name = Rel.substr(Pos, End - Pos);
    Pos = End + 1;
    int Error = 0;
    Held F = Broken ? nullptr : OpenFolder(State, Way.Folders.back()->Fd, Name.c_str(), false, Error);
    if (!F && !Broken && Error != EACCES) return Error;
    // A folder above may not be searched: the rest is known by its names,
    // and the first change through them fails as it would.
    if (!F) {
      Broken = true;
      F = NameOnly(State, Name);
    }
    Way.Push(std::move(F));
  }
  Folder& Last = *Way.Folders.back();
  if (Broken) {
    // The working folder itself is held all the same, by where the process is.
    int Fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) Fd = ::open("/proc/self/cwd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool Readable = Fd >= 0;
    if (Fd < 0) Fd = ::open("/proc/self/cwd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat St;
    if (Fd < 0 || ::fstat(Fd, &St) != 0) {
      int Error = errno;
      if (Fd >= 0) ::close(Fd);
      return Error;
    }
    Adopt(State, Last, Fd, Readable, St);
  }
  // The chain must end where the process is, not where a name leads now.
  if (Last.Dev != Here.st_dev || Last.Ino != Here.st_ino) return ENOENT;
  State.Working = Last.Serial;
  D.Trail = Way;
  D.Depth = Way.Deepest();
  State.Home = std::move(Way);
  State.HomeDrive = State.Current;
  return 0;
}

Folder* Take(HostState& State, Drive& D, Chain& Way, size_t Depth, Use How) {
  Folder& F = *Way.Folders[Depth];
  if (How == Use::Here) return F.Fd >= 0 ? &F : (Fail(ENOENT), nullptr);
  if (int Error = Recheck(State, D, Way, Depth)) return Fail(Error), nullptr;
  if (How == Use::Enter && F.EntryKnown != State.Commands)
    if (int Error = TryEntry(State, F)) return Fail(Error), nullptr;
  return &F;
}

Folder* CurrentFolder(HostState& State) {
  if (State.Current < 0) return nullptr;
  Drive& D = State.Drives[State.Current];
  Chain& Way = CurrentChain(State, D);
  return Way.Empty() ? nullptr : Take(State, D, Way, D.Depth, Use::Here);
}

int MayEnter(HostState& State, Folder& F) {
  if (F.Uid == State.Euid && (F.Mode & S_IXUSR)) {
    F.EntryKnown = State.Commands;
    F.EntryGuessed = true;
    return 0;
  }
  return TryEntry(State, F);
}

void ConfirmEntry(HostState& State, Folder& F) {
  if (!F.EntryGuessed) return;
  if (int Error = TryEntry(State, F)) {
    errno = Error;
    std::perror(F.Name.c_str());
    std::exit(1);
  }
}

}  // namespace posix_host

using namespace posix_host;

namespace platform {

int ChDir(const char* Path) {
  HostState& State = Host();
  Place P;
  if (int Error = Locate(State, Path, P)) return Fail(Error);
  Drive& D = State.Drives[P.Drive];
  if (!Take(State, D, *P.Way, P.Depth, P.Rest.empty() ? Use::Enter : Use::Look)) return -1;
  if (P.Rest.empty()) {
    D.OnHome = P.Way == &State.Home;
    D.Depth = P.Depth;
    return 0;
  }
  Chain Next;
  Next.CopyPrefix(*P.Way, P.Depth + 1);
  for (size_t Pos = 0; Pos <= P.Rest.size();) {
    size_t End = std::min(P.Rest.find('\\', Pos), P.Rest.size());
    std::string Name = P.Rest.substr(Pos, End - Pos);
    Pos = End + 1;
    const Folder& Up = *Next.Folders.back();
    int Error = 0;
    // Only a name that is a link is followed, so that one put in the place
    // of a folder that was none counts as a change when it is checked.
    Held F = OpenFolder(State, Up.Fd, Name.c_str(), false, Error);
    if (!F && Error == ENOTDIR) {
      F = OpenFolder(State, Up.Fd, Name.c_str(), true, Error);
      if (F) F->TypedLink = true;
    }
    if (!F) return Fail(Error);
    F->LinkAbove = F->TypedLink || Up.LinkAbove;
    Next.Push(std::move(F));
  }
  // A folder that cannot be entered must fail here, not at its first use.
  if (int Error = TryEntry(State, *Next.Folders.back())) return Fail(Error);
  D.Trail = std::move(Next);
  D.OnHome = false;
  D.Depth = D.Trail.Deepest();
  return 0;
}

int EnterChild(const char* Name) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError);
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      HoldsEither(Name, '/', '\\'))
    return Fail(EINVAL);
  Drive& D = State.Drives[State.Current];
  if (!Take(State, D, CurrentChain(State, D), D.Depth, Use::Here)) return -1;
  // The walk is done with what the drive held below here: that goes before
  // another folder is opened, so that the handles held follow the depth the
  // walk is at, not the deepest it has been.
  if (D.OnHome) {
    D.Trail.CopyPrefix(State.Home, D.Depth + 1);
    D.OnHome = false;
  } else {
    D.Trail.Truncate(D.Depth + 1);
  }
  Folder& Here = *D.Trail.Folders[D.Depth];
  int Error = 0;
  Held Child = OpenFolder(State, Here.Fd, Name, false, Error);
  if (!Child) {
    if (Error == EACCES) ConfirmEntry(State, Here);
    return Fail(Error);
  }
  Child->LinkAbove = Here.LinkAbove;
  if (int Denied = MayEnter(State, *Child)) return Fail(Denied);
  D.Trail.Push(std::move(Child));
  ++D.Depth;
  return 0;
}

int ChDrive(int DriveNumber) {
  HostState& State = Host();
  if (DriveNumber < 1 || DriveNumber > 26 || !State.Drives[DriveNumber - 1].Exists)
    return Fail(ENODEV);
  int Index = DriveNumber - 1;
  if (Index == State.Current) return 0;
  Drive& D = State.Drives[Index];
  if (int Error = HoldRoot(State, D)) return Fail(Error);
  // Its current directory must still be there, be the folder it was, and
  // be one the process may enter.
  if (!Take(State, D, CurrentChain(State, D), D.Depth, Use::Enter)) return -1;
  State.Current = Index;
  return 0;
}

}  // namespace platform
