// The POSIX host: drive letters mapped onto host folders.
//
// RAMBLE_DRIVE_A to RAMBLE_DRIVE_Z each name the host folder that is the root
// of that drive; with none of them set, C: is the only drive and its root is
// "/".
//
// Every folder the program stands in is held open. Each drive keeps a trail:
// the chain of folders from its root down to the deepest one it has been in,
// of which the drive's current directory and its ancestors are the first
// part; the initial folder's chain is kept as well. A change of directory to
// a folder held on a trail takes its handle and resolves no path, so it is
// cheap and nothing swapped in since can redirect it. A command may rename or
// replace anything, so once one has run, every held folder is checked against
// its name (device and inode) before a change goes through it again. New
// folders are opened one name at a time below a held one: the walk's with
// links refused, a typed path's as the user wrote it.
//
// Files are opened and folders listed through the handles; the host's working
// folder is moved only when something needs it there, a command or a check
// of whether a folder may be entered.
#include "platform/platform.h"

#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// A folder held open.
struct HeldDir {
  std::string Name;       // its name in the folder above; empty for a drive's root
  int Fd = -1;            // open for reading, or only for entering when it could not be read
  bool Readable = false;  // it could be read when it was opened
  bool Followed = false;  // a typed path reached it through a link of its name
  bool Entered = false;   // the process has been in it
  bool Known = false;     // Dev and Ino have been read
  dev_t Dev = 0;
  ino_t Ino = 0;
  unsigned long Opened = 0;   // the count of commands run when it was opened
  unsigned long Checked = 0;  // the count of commands run when its name last led to it
  unsigned long Serial = 0;   // tells held folders apart, also once one is released

  HeldDir() = default;
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  ~HeldDir() {
    if (Fd >= 0) ::close(Fd);
  }
};

using Held = std::shared_ptr<HeldDir>;
using Trail = std::vector<Held>;

struct Drive {
  bool Exists = false;
  std::string Root;  // host folder, without a trailing '/'; empty for "/"
  std::string Rel;   // current directory below Root: names joined by '/', no '/' at either end
  Trail Folders;     // the root, then the trail below it; empty until the drive is first used
  bool OnHome = false;  // the current directory lies on the initial folder's chain instead
  size_t Depth = 0;  // the current directory's place on its chain; its names make Rel
};

struct HostState {
  Drive Drives[26];
  int Current = -1;        // index of the current drive, -1 when the working folder has no path text
  int StartError = ENOENT;  // why, when there is none
  int HomeDrive = -1;
  Trail Home;  // the initial folder's chain, which the return to it needs whatever came since
  unsigned long Commands = 0;
  unsigned long Serials = 0;
  unsigned long Working = 0;  // Serial of the held folder the process is in; 0 for none
  std::vector<int> Spare;     // handles kept in hand; see Borrowing
  std::vector<std::pair<dev_t, bool>> CountsSubfolders;  // per device: a folder's link count is 2 + its subfolders
};

// The chain that holds the current directory of D: its trail, or the
// initial folder's chain, which a change back to the initial folder takes
// without dropping the trail.
Trail& CurrentChain(HostState& State, Drive& D) { return D.OnHome ? State.Home : D.Folders; }

int Fail(int Error) {
  errno = Error;
  return -1;
}

const char* RootPath(const Drive& D) { return D.Root.empty() ? "/" : D.Root.c_str(); }

// A root holds Path when Path is the root itself or lies below it.
bool RootHolds(const std::string& Root, const std::string& Path) {
  if (Root.empty()) return true;
  return Path.compare(0, Root.size(), Root) == 0 &&
         (Path.size() == Root.size() || Path[Root.size()] == '/');
}

// A limit on open files is used up by the folders held, so it must be met
// where a folder is entered, which then fails and says so, and never by a
// listing or a check file, whose failure would pass for an empty folder or a
// missing file. A few handles are kept in hand for those: before a folder is
// held, the spare ones are made whole again, and a listing or a check file
// that finds no handle free borrows one of them.
constexpr size_t SpareHandles = 3;

bool TopUpSpare(HostState& State) {
  while (State.Spare.size() < SpareHandles) {
#ifdef O_PATH
    int Fd = ::open("/", O_PATH | O_CLOEXEC);
#else
    int Fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (Fd < 0) return false;
    State.Spare.push_back(Fd);
  }
  return true;
}

// Runs Open, which opens one handle or returns -1, again with a spare handle
// given up for each time it finds none free.
template <typename Opener>
int Borrowing(HostState& State, Opener Open) {
  int Fd = Open();
  while (Fd < 0 && (errno == EMFILE || errno == ENFILE) && !State.Spare.empty()) {
    ::close(State.Spare.back());
    State.Spare.pop_back();
    Fd = Open();
  }
  return Fd;
}

// Opens the folder Name below the held folder Dir (or a host path when Dir is
// AT_FDCWD): for reading where that is allowed, else only for entering.
// Links are followed only when FollowLinks is set. The spare handles are
// first made whole, unless MayBorrow is set: then one of them is taken when
// no handle is free, as for a check file. Returns null with Error.
Held OpenFolder(HostState& State, int Dir, const char* Name, bool FollowLinks, int& Error,
                bool MayBorrow = false) {
  if (!MayBorrow && !TopUpSpare(State)) {
    Error = errno;
    return nullptr;
  }
  int Flags = O_DIRECTORY | O_CLOEXEC | (FollowLinks ? 0 : O_NOFOLLOW);
  auto Open = [&](int Access) {
    auto Once = [&] { return ::openat(Dir, Name, Access | Flags); };
    return MayBorrow ? Borrowing(State, Once) : Once();
  };
  auto F = std::make_shared<HeldDir>();
  F->Fd = Open(O_RDONLY);
  F->Readable = F->Fd >= 0;
#ifdef O_PATH
  if (F->Fd < 0 && errno == EACCES) F->Fd = Open(O_PATH);
#endif
  if (F->Fd < 0) {
    // A link met where none may be is not a folder of the tree.
    Error = errno == ELOOP && !FollowLinks ? ENOTDIR : errno;
    return nullptr;
  }
  F->Name = Dir == AT_FDCWD ? std::string() : Name;
  F->Followed = FollowLinks;
  F->Serial = ++State.Serials;
  F->Opened = F->Checked = State.Commands;
  return F;
}

// Reads the device and inode of F once: they stay what they are.
bool Identify(HeldDir& F) {
  if (F.Known) return true;
  struct stat St;
  if (::fstat(F.Fd, &St) != 0) return false;
  F.Dev = St.st_dev;
  F.Ino = St.st_ino;
  F.Known = true;
  return true;
}

// 0 when the name of Way[I] still leads to the folder held for it, else the
// error a change through it must fail with. Only a command run since the
// folder was last checked can have changed that.
int Recheck(HostState& State, const Drive& D, const Trail& Way, size_t I) {
  HeldDir& F = *Way[I];
  if (F.Checked == State.Commands) return 0;
  struct stat Now;
  // A root's path was resolved when the drive was mapped: a link at its
  // end is a change too.
  int Got = I == 0 ? ::lstat(RootPath(D), &Now)
                   : ::fstatat(Way[I - 1]->Fd, F.Name.c_str(), &Now,
                               F.Followed ? 0 : AT_SYMLINK_NOFOLLOW);
  if (Got != 0) return errno;
  if (!S_ISDIR(Now.st_mode)) return ENOTDIR;  // a link or a file in its place
  if (!Identify(F)) return errno;
  // Another folder moved in under the name: the one entered is gone from here.
  if (Now.st_dev != F.Dev || Now.st_ino != F.Ino) return ENOENT;
  F.Checked = State.Commands;
  return 0;
}

// How many components of Rel, from the first, are held on Way below its
// root, going no deeper than Way[Deepest].
size_t Matched(const Trail& Way, const std::string& Rel, size_t Deepest = SIZE_MAX) {
  size_t Count = 0;
  size_t Limit = std::min(Deepest, Way.size() - 1);
  for (size_t Pos = 0; Pos < Rel.size() && Count < Limit; ++Count) {
    size_t End = Rel.find('/', Pos);
    if (End == std::string::npos) End = Rel.size();
    const std::string& Name = Way[Count + 1]->Name;
    if (Name.size() != End - Pos || Rel.compare(Pos, End - Pos, Name) != 0) break;
    Pos = End + 1;
  }
  return Count;
}

size_t Components(const std::string& Rel) {
  return Rel.empty() ? 0 : static_cast<size_t>(std::count(Rel.begin(), Rel.end(), '/')) + 1;
}

// The text of Rel from its component First on.
std::string After(const std::string& Rel, size_t First) {
  size_t Pos = 0;
  for (size_t I = 0; I < First && Pos != std::string::npos; ++I) {
    Pos = Rel.find('/', Pos);
    if (Pos != std::string::npos) ++Pos;
  }
  return Pos == std::string::npos ? std::string() : Rel.substr(Pos);
}

// A drive's root is held the first time the drive is used. That may be for
// a check file deep in the walk, where only the spare handles are left: one
// of them is then borrowed (MayBorrow), as the check file itself would.
int HoldRoot(HostState& State, Drive& D, bool MayBorrow = false) {
  if (!D.Folders.empty()) return 0;
  int Error = 0;
  Held Root = OpenFolder(State, AT_FDCWD, RootPath(D), true, Error, MayBorrow);
  if (!Root) return Error;
  D.Folders.push_back(std::move(Root));
  D.Depth = 0;
  D.Rel.clear();
  return 0;
}

int Enter(HostState& State, HeldDir& F) {
  if (::fchdir(F.Fd) != 0) return errno;
  State.Working = F.Serial;
  F.Entered = true;
  return 0;
}

// A folder held without having been entered, a drive's root or one above the
// initial folder, may not allow it: a change to it must fail then, as one to
// a folder opened for it does, not leave its commands to find out.
int EnterOnce(HostState& State, HeldDir& F) { return F.Entered ? 0 : Enter(State, F); }

// Makes the folder Rel of drive Index that drive's current directory. Held
// folders on the way are taken from the drive's trail, or from the initial
// folder's chain when that holds more of the way; the rest is opened as Rel
// names it. Returns 0, or the errno of the failure, changing nothing then.
int Reach(HostState& State, int Index, std::string Rel) {
  Drive& D = State.Drives[Index];
  if (int Error = HoldRoot(State, D)) return Error;
  size_t Have = Matched(D.Folders, Rel);
  size_t Want = Components(Rel);
  bool FromHome = false;
  if (Have < Want && Index == State.HomeDrive) {
    size_t OnHome = Matched(State.Home, Rel);
    if (OnHome > Have) FromHome = true, Have = OnHome;
  }
  const Trail& Way = FromHome ? State.Home : D.Folders;
  for (size_t I = 0; I <= Have; ++I)
    if (int Error = Recheck(State, D, Way, I)) return Error;
  if (Have == Want) {
    if (int Error = EnterOnce(State, *Way[Want])) return Error;
    D.OnHome = FromHome;
    D.Depth = Want;
    D.Rel = std::move(Rel);
    return 0;
  }

  Trail Next(Way.begin(), Way.begin() + static_cast<std::ptrdiff_t>(Have) + 1);
  std::string Rest = After(Rel, Have);
  for (size_t Pos = 0; Pos <= Rest.size();) {
    size_t End = std::min(Rest.find('/', Pos), Rest.size());
    std::string Name = Rest.substr(Pos, End - Pos);
    int Error = 0;
    // Only a name that is a link is followed, so that one put in the place
    // of a folder that was none counts as a change when it is checked.
    Held F = OpenFolder(State, Next.back()->Fd, Name.c_str(), false, Error);
    if (!F && Error == ENOTDIR)
      F = OpenFolder(State, Next.back()->Fd, Name.c_str(), true, Error);
    if (!F) return Error;
    Next.push_back(std::move(F));
    Pos = End + 1;
  }
  // A folder that cannot be entered must fail here, not at its first use.
  if (int Error = Enter(State, *Next.back())) return Error;
  D.Folders = std::move(Next);
  D.OnHome = false;
  D.Depth = Want;
  D.Rel = std::move(Rel);
  return 0;
}

// Holds the chain of the working folder, which lies Rel below the root of
// the current drive. Returns 0 or an errno.
int HoldHome(HostState& State, const std::string& Rel) {
  Drive& D = State.Drives[State.Current];
  if (int Error = HoldRoot(State, D)) return Error;
  Trail Chain = D.Folders;
  for (size_t Pos = 0; Pos < Rel.size();) {
    size_t End = std::min(Rel.find('/', Pos), Rel.size());
    std::string Name = Rel.substr(Pos, End - Pos);
    int Error = 0;
    Held F = OpenFolder(State, Chain.back()->Fd, Name.c_str(), false, Error);
    if (!F) return Error;
    Chain.push_back(std::move(F));
    Pos = End + 1;
  }
  // The chain must end where the process is, not where a name leads now.
  struct stat Here;
  if (::stat(".", &Here) != 0) return errno;
  if (!Identify(*Chain.back())) return errno;
  if (Here.st_dev != Chain.back()->Dev || Here.st_ino != Chain.back()->Ino) return ENOENT;
  State.Working = Chain.back()->Serial;
  Chain.back()->Entered = true;
  D.Folders = Chain;
  D.Depth = Chain.size() - 1;
  D.Rel = Rel;
  State.Home = std::move(Chain);
  State.HomeDrive = State.Current;
  return 0;
}

void MapDrive(HostState& State, int Index, const char* Variable, const char* Value) {
  char Resolved[PATH_MAX];
  struct stat St;
  if (Value[0] != '/' || !realpath(Value, Resolved) || stat(Resolved, &St) != 0 ||
      !S_ISDIR(St.st_mode)) {
    std::fprintf(stderr, "%s=%s is not an absolute path to an existing folder; no drive %c:\n",
                 Variable, Value, 'A' + Index);
    return;
  }
  Drive& D = State.Drives[Index];
  D.Exists = true;
  D.Root = Resolved;
  if (D.Root == "/") D.Root.clear();
}

void ReadHost(HostState& State) {
  // A standard stream that came closed must not have its number taken by a
  // folder held open, whose handle a write to it would then reach: /dev/null
  // takes it, open the wrong way round so that every use of it still fails.
  for (int Fd = 0; Fd <= 2; ++Fd)
    if (::fcntl(Fd, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", (Fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
  // A parent that left SIGCHLD ignored would have the commands' exit codes
  // thrown away, and with them the 255 that stops a run.
  ::signal(SIGCHLD, SIG_DFL);

  bool AnySet = false;
  for (int I = 0; I < 26; ++I) {
    char Variable[] = "RAMBLE_DRIVE_?";
    Variable[sizeof Variable - 2] = static_cast<char>('A' + I);
    const char* Value = std::getenv(Variable);
    if (!Value || !Value[0]) continue;
    AnySet = true;
    MapDrive(State, I, Variable, Value);
  }
  if (!AnySet) State.Drives['C' - 'A'].Exists = true;

  char* Cwd = ::getcwd(nullptr, 0);
  if (!Cwd) {
    State.StartError = errno;
    return;
  }
  std::string Working = Cwd;
  std::free(Cwd);
  int Best = -1;
  size_t Deepest = 0;
  for (int I = 0; I < 26; ++I) {
    const Drive& D = State.Drives[I];
    if (!D.Exists || !RootHolds(D.Root, Working)) continue;
    if (Best < 0 || D.Root.size() + 1 > Deepest) {
      Best = I;
      Deepest = D.Root.size() + 1;
    }
  }
  if (Best < 0) return;
  std::string Rel = Working.substr(std::min(Working.size(), State.Drives[Best].Root.size() + 1));
  // A name holding '\' or ':' would make the path text name another folder.
  if (Rel.find_first_of("\\:") != std::string::npos) return;
  State.Current = Best;
  if (int Error = HoldHome(State, Rel)) {
    State.Current = -1;
    State.StartError = Error;
  }
}

HostState& Host() {
  static HostState State;
  static bool Read = false;
  if (!Read) {
    Read = true;
    ReadHost(State);
  }
  return State;
}

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

// Works out which drive Path names and its directory there, taking "." and
// ".." on the text. Returns 0, or an errno value.
int Resolve(const char* Path, int& DriveIndex, std::string& Rel) {
  HostState& State = Host();
  const char* Rest = Path;
  if (Path[0] && Path[1] == ':') {
    int Letter = std::toupper(static_cast<unsigned char>(Path[0]));
    if (Letter < 'A' || Letter > 'Z' || !State.Drives[Letter - 'A'].Exists) return ENODEV;
    DriveIndex = Letter - 'A';
    Rest = Path + 2;
  } else {
    if (State.Current < 0) return State.StartError;
    DriveIndex = State.Current;
  }
  Rel = IsSeparator(Rest[0]) ? std::string() : State.Drives[DriveIndex].Rel;
  const char* P = Rest;
  while (*P) {
    while (IsSeparator(*P)) ++P;
    const char* End = P;
    while (*End && !IsSeparator(*End)) ++End;
    size_t Len = static_cast<size_t>(End - P);
    if (Len == 2 && P[0] == '.' && P[1] == '.') {
      size_t Cut = Rel.rfind('/');
      Rel.erase(Cut == std::string::npos ? 0 : Cut);
    } else if (Len > 0 && !(Len == 1 && P[0] == '.')) {
      if (!Rel.empty()) Rel += '/';
      Rel.append(P, Len);
    }
    P = End;
  }
  return 0;
}

APIRET FromErrno(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    default: return ERROR_ACCESS_DENIED;
  }
}

// Whether a folder's link count on the file system of F is 2 and one for
// each subfolder. Asked once per device; what cannot be recognised is not
// trusted.
bool CountsSubfolders(HostState& State, int Fd, dev_t Device) {
  for (const auto& [Dev, Counts] : State.CountsSubfolders)
    if (Dev == Device) return Counts;
  constexpr long Ext = 0xEF53, Xfs = 0x58465342, Tmpfs = 0x01021994;
  struct statfs Fs;
  bool Counts = ::fstatfs(Fd, &Fs) == 0 &&
                (Fs.f_type == Ext || Fs.f_type == Xfs || Fs.f_type == Tmpfs);
  State.CountsSubfolders.emplace_back(Device, Counts);
  return Counts;
}

bool Listable(const char* Name) { return Name[0] != '.' && !std::strpbrk(Name, "\\:"); }

// Appends to L the subfolders of the open folder Dir, in byte order of their
// names. A dot name is hidden; a name holding '\' or ':' could not be written
// as a path here. Links are never listed, so a walk cannot loop or leave its
// tree.
APIRET ReadFolder(int Dir, platform::Listing& L) {
  size_t SortFrom = L.Size();
#ifdef __linux__
  alignas(8) static char Buf[64 * 1024];
  for (;;) {
    ssize_t Got = ::getdents64(Dir, Buf, sizeof Buf);
    if (Got < 0) return FromErrno(errno);
    if (Got == 0) break;
    for (ssize_t Pos = 0; Pos < Got;) {
      auto* Entry = reinterpret_cast<struct dirent64*>(Buf + Pos);
      Pos += Entry->d_reclen;
      const char* Name = Entry->d_name;
      if (!Listable(Name)) continue;
      bool IsDir = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_UNKNOWN) {
        struct stat St;
        IsDir = ::fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(St.st_mode);
      }
      if (IsDir) L.Add(Name);
    }
  }
#else
  int Own = ::dup(Dir);
  DIR* Stream = Own < 0 ? nullptr : ::fdopendir(Own);
  if (!Stream) {
    int Error = errno;
    if (Own >= 0) ::close(Own);
    return FromErrno(Error);
  }
  for (;;) {
    errno = 0;
    struct dirent* Entry = ::readdir(Stream);
    if (!Entry) break;
    const char* Name = Entry->d_name;
    if (!Listable(Name)) continue;
    struct stat St;
    if (::fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(St.st_mode)) L.Add(Name);
  }
  int ReadError = errno;
  ::closedir(Stream);
  if (ReadError) return FromErrno(ReadError);
#endif
  L.SortAfter(SortFrom);
  return NO_ERROR;
}

// Lists the subfolders of the held folder F into L. A folder whose link
// count says it has none is not read, on a file system where that count is
// kept; the count is taken now, so the listing is still a picture of now.
// A command run since it was opened, its own above all, may have taken away
// the right to read it, which a read would have found: so must the skip.
APIRET ListFolder(HostState& State, const HeldDir& F, platform::Listing& L) {
  struct stat Now;
  if (::fstat(F.Fd, &Now) != 0) return FromErrno(errno);
  if (F.Readable && Now.st_nlink == 2 && CountsSubfolders(State, F.Fd, Now.st_dev) &&
      (F.Opened == State.Commands || ::faccessat(F.Fd, ".", R_OK, AT_EACCESS) == 0))
    return NO_ERROR;
  // Read through a handle of its own, with the access the folder gives now.
  int Dir = Borrowing(State, [&] { return ::openat(F.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (Dir < 0) return FromErrno(errno);
  APIRET Result = ReadFolder(Dir, L);
  ::close(Dir);
  return Result;
}

// Whether the file open as Fd belongs to one of the kernel's own file
// systems. Their files pass for regular ones, yet some never end (a link to
// /proc/self/pagemap would have a makefile check read hundreds of
// gigabytes), some wait for what they report, and some act when they are
// opened, read or closed (tracefs's free_buffer frees the trace buffer).
bool KernelFile(int Fd) {
  static constexpr unsigned long Kernel[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x62656570,  // configfs
      0x0027e0eb,  // cgroup
      0x63677270,  // cgroup2
      0x07655821,  // resctrl
      0xcafe4a11,  // bpf
      0x6165676c,  // pstore
      0xde5e81e4,  // efivarfs
      0xf97cff8c,  // selinuxfs
      0x43415d53,  // smackfs
      0x42494e4d,  // binfmt_misc
      0x65735543,  // fusectl
      0x6e736673,  // nsfs
      0x19800202,  // mqueue
      0x09041934,  // anonymous inodes
      0x6e667364,  // nfsd
      0x67596969,  // rpc_pipefs
      0xabba1974,  // xenfs
      0x0a647361,  // functionfs
      0x00009fa1,  // openpromfs
      0x5345434d,  // secretmem
      0x50494446,  // pidfs
  };
  struct statfs Fs;
  if (::fstatfs(Fd, &Fs) != 0) return true;  // what cannot be told is not read
  auto Type = static_cast<unsigned long>(Fs.f_type) & 0xffffffffUL;
  return std::find(std::begin(Kernel), std::end(Kernel), Type) != std::end(Kernel);
}

// Opens the regular file Name below the folder Dir by its name, and checks
// that what it opened is the file Found that was looked at; a device swapped
// in between is closed unread.
int OpenByName(HostState& State, int Dir, const char* Name, const struct stat& Found) {
  struct stat Opened;
  int Fd = Borrowing(State, [&] {
    return ::openat(Dir, Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (Fd >= 0 && (::fstat(Fd, &Opened) != 0 || Opened.st_dev != Found.st_dev ||
                  Opened.st_ino != Found.st_ino || KernelFile(Fd))) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// Opens Name below the folder Dir for reading when it is a regular file, or a
// link to one; returns the handle, or -1. A device, a pipe or a socket is
// never opened, so none can stall the walk or be set off by it: the name is
// taken first without opening what it names, and only what that turned out
// to be is opened, through the process's own view of its handles. Looked
// is what the name led to when it was looked at.
int OpenRegularFile(HostState& State, int Dir, const char* Name, struct stat& Looked) {
  // Most folders hold no such file, and a look costs less than a failed open.
  if (::fstatat(Dir, Name, &Looked, 0) != 0 || !S_ISREG(Looked.st_mode)) return -1;
#ifdef O_PATH
  int Found = Borrowing(State, [&] { return ::openat(Dir, Name, O_PATH | O_CLOEXEC); });
  if (Found < 0) return -1;
  struct stat St;
  int Fd = -1, Error = 0;
  if (::fstat(Found, &St) == 0 && S_ISREG(St.st_mode) && !KernelFile(Found)) {
    char Self[32];
    std::snprintf(Self, sizeof Self, "/proc/self/fd/%d", Found);
    // Nor may a regular file keep the walk waiting: one its owner holds a
    // lease on, or one of the kernel's that waits for what it reports.
    Fd = Borrowing(State,
                   [&] { return ::open(Self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    Error = errno;
  }
  ::close(Found);
  // Without /proc there is no such view, and the name is taken again.
  if (Fd >= 0 || Error != ENOENT) return Fd;
#endif
  return OpenByName(State, Dir, Name, Looked);
}

#ifdef SEEK_DATA
// The reader of a sparse file, which passes over the most of each long hole
// (see OpenTextFile).
struct SparseReader {
  int Fd;
  off_t Pos = 0;
  bool Seeks = true;  // false once the file system is found not to tell holes
};

ssize_t ReadSparse(void* Cookie, char* Buf, size_t Size) {
  auto& R = *static_cast<SparseReader*>(Cookie);
  constexpr off_t Piece = platform::TextPiece;
  if (R.Seeks && Size >= static_cast<size_t>(Piece)) {
    off_t Data = ::lseek(R.Fd, R.Pos, SEEK_DATA);
    // Nothing but zeros up to the end, or the end itself: as good as the end,
    // and so taken, since a length read now could already be another one.
    if (Data < 0 && errno == ENXIO) return 0;
    if (Data < 0) {
      R.Seeks = false;
      Data = R.Pos;
    }
    if (Data - R.Pos > 3 * Piece) {
      off_t Skip = (Data - R.Pos - 2 * Piece) / Piece * Piece;
      std::memset(Buf, 0, static_cast<size_t>(Piece));
      R.Pos += Piece + Skip;
      return Piece;
    }
  }
  ssize_t Got;
  do Got = ::pread(R.Fd, Buf, Size, R.Pos);
  while (Got < 0 && errno == EINTR);
  if (Got > 0) R.Pos += Got;
  return Got;
}

int CloseSparse(void* Cookie) {
  auto* R = static_cast<SparseReader*>(Cookie);
  int Result = ::close(R->Fd);
  delete R;
  return Result;
}
#endif

// A stream for reading the regular file open as Fd, which it owns; St is
// what it was found to be.
std::FILE* TextStream(int Fd, const struct stat& St) {
  std::FILE* File = nullptr;
#ifdef SEEK_DATA
  // Only a file that takes less room than its length has holes.
  if (St.st_blocks < (St.st_size + 511) / 512) {
    cookie_io_functions_t Io{};
    Io.read = ReadSparse;
    Io.close = CloseSparse;
    if (auto* R = new (std::nothrow) SparseReader{Fd}; R && !(File = ::fopencookie(R, "r", Io)))
      delete R;
  }
#endif
  if (!File) File = ::fdopen(Fd, "r");
  if (!File) ::close(Fd);
  return File;
}

HeldDir* CurrentFolder(HostState& State) {
  if (State.Current < 0) return nullptr;
  Drive& D = State.Drives[State.Current];
  Trail& Chain = CurrentChain(State, D);
  return Chain.empty() ? nullptr : Chain[D.Depth].get();
}

}  // namespace

namespace platform {

char* GetCwd(char* Buf, int Len) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError), nullptr;
  const std::string& Rel = State.Drives[State.Current].Rel;
  if (Len < 0 || Rel.size() + 4 > static_cast<size_t>(Len)) return Fail(ERANGE), nullptr;
  Buf[0] = static_cast<char>('A' + State.Current);
  Buf[1] = ':';
  Buf[2] = '\\';
  std::replace_copy(Rel.begin(), Rel.end(), Buf + 3, '/', '\\');
  Buf[3 + Rel.size()] = '\0';
  return Buf;
}

int ChDir(const char* Path) {
  HostState& State = Host();
  int Index = 0;
  std::string Rel;
  if (int Error = Resolve(Path, Index, Rel)) return Fail(Error);
  if (int Error = Reach(State, Index, std::move(Rel))) return Fail(Error);
  return 0;
}

int EnterChild(const char* Name) {
  HostState& State = Host();
  HeldDir* Here = CurrentFolder(State);
  if (!Here) return Fail(State.Current < 0 ? State.StartError : ENOENT);
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      std::strpbrk(Name, "/\\"))
    return Fail(EINVAL);
  int Error = 0;
  Held Child = OpenFolder(State, Here->Fd, Name, false, Error);
  if (!Child) return Fail(Error);
  // Entering tells whether the folder may be entered at all.
  if (int Denied = Enter(State, *Child)) return Fail(Denied);
  Drive& D = State.Drives[State.Current];
  if (D.OnHome)
    D.Folders.assign(State.Home.begin(), State.Home.begin() + static_cast<std::ptrdiff_t>(D.Depth) + 1);
  else
    D.Folders.resize(D.Depth + 1);
  D.OnHome = false;
  D.Folders.push_back(std::move(Child));
  ++D.Depth;
  if (!D.Rel.empty()) D.Rel += '/';
  D.Rel += Name;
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
  // Its current directory must still be there, and be the folder it was.
  for (size_t I = 0; I <= D.Depth; ++I)
    if (int Error = Recheck(State, D, CurrentChain(State, D), I)) return Fail(Error);
  if (int Error = EnterOnce(State, *CurrentChain(State, D)[D.Depth])) return Fail(Error);
  State.Current = Index;
  return 0;
}

char CurrentDriveLetter() {
  HostState& State = Host();
  return State.Current < 0 ? '\0' : static_cast<char>('A' + State.Current);
}

int System(const char* CommandLine) {
  HostState& State = Host();
  // COMSPEC is taken only as an absolute path: a relative one would be looked
  // up in the directory being walked, where anyone may have put a file.
  const char* Comspec = std::getenv("COMSPEC");
  struct stat St;
  bool UseComspec = Comspec && Comspec[0] == '/' && ::stat(Comspec, &St) == 0 &&
                    !S_ISDIR(St.st_mode);
  const char* Program = UseComspec ? Comspec : "/bin/sh";
  // The shell would read a command line that begins with a dash as its own
  // options; "--" ends them.
  char* Shell[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                   const_cast<char*>(CommandLine), nullptr};
  char* Named[] = {const_cast<char*>(Comspec), const_cast<char*>("/c"),
                   const_cast<char*>(CommandLine), nullptr};
  char** Argv = UseComspec ? Named : Shell;
  if (HeldDir* Here = CurrentFolder(State); Here && Here->Serial != State.Working)
    if (Enter(State, *Here) != 0) return -1;
  std::fflush(stdout);

  // The child only replaces itself or ends, so it may share our memory until
  // then; that spares copying the page tables or mapping a stack for it. It
  // inherits the environment, the standard handles, and the signals as this
  // process has them: SIGCHLD at its default, the others as they came.
  static volatile int StartError;
  StartError = 0;
  pid_t Child = ::vfork();
  if (Child == 0) {
    ::execve(Program, Argv, environ);
    StartError = errno;
    ::_exit(127);
  }
  if (Child < 0) return -1;
  ++State.Commands;
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  if (StartError) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 99;
}

void JoinStdErrToStdOut() { ::dup2(1, 2); }

std::FILE* OpenTextFile(const char* Name) {
  HostState& State = Host();
  HeldDir* Here = CurrentFolder(State);
  if (!Here) return nullptr;
  int Dir = Here->Fd;
  std::string Rest;
  // A plain name is looked up in the current directory; any other text is a
  // path, taken like one given to ChDir, from the deepest held folder on it.
  bool Plain = !(Name[0] && Name[1] == ':') && !std::strpbrk(Name, "\\/") &&
               std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0;
  if (!Plain) {
    int Index = 0;
    std::string Rel;
    if (Resolve(Name, Index, Rel) != 0) return nullptr;
    Drive& D = State.Drives[Index];
    if (HoldRoot(State, D, true) != 0) return nullptr;
    const Trail& Chain = CurrentChain(State, D);
    size_t Have = Matched(Chain, Rel, D.Depth);
    Rest = After(Rel, Have);
    // A path that ends at a folder names no file.
    if (Rest.empty()) return nullptr;
    Dir = Chain[Have]->Fd;
    Name = Rest.c_str();
  }
  struct stat Looked;
  int Fd = OpenRegularFile(State, Dir, Name, Looked);
  if (Fd < 0) return nullptr;
  return TextStream(Fd, Looked);
}

}  // namespace platform

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  HostState& State = Host();
  HeldDir* Here = CurrentFolder(State);
  if (!Here) return ERROR_PATH_NOT_FOUND;
  auto L = std::make_unique<platform::Listing>();
  if (State.Drives[State.Current].Depth > 0) {
    L->Add(".");
    L->Add("..");
  }
  if (APIRET Error = ListFolder(State, *Here, *L)) return Error;
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
