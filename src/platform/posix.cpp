// The POSIX host: drive letters mapped onto host folders.
//
// RAMBLE_DRIVE_A to RAMBLE_DRIVE_Z each name the host folder that is the root
// of that drive; with none of them set, C: is the only drive and its root is
// "/". The host's working folder is always the current directory of the
// current drive, so files open relative to it and commands run in it.
#include "platform/platform.h"

#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Drive {
  bool Exists = false;
  std::string Root;  // host folder, without a trailing '/'; empty for "/"
  std::string Rel;   // current directory below Root: names joined by '/', no '/' at either end
};

struct HostState {
  Drive Drives[26];
  int Current = -1;  // index of the current drive, -1 when none holds the working folder
};

std::string HostPath(const Drive& D, const std::string& Rel) {
  return D.Root + "/" + Rel;
}

// A root holds Path when Path is the root itself or lies below it.
bool RootHolds(const std::string& Root, const std::string& Path) {
  if (Root.empty()) return true;
  return Path.compare(0, Root.size(), Root) == 0 &&
         (Path.size() == Root.size() || Path[Root.size()] == '/');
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

HostState ReadHost() {
  HostState State;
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
  if (!Cwd) return State;
  std::string Working = Cwd;
  std::free(Cwd);
  size_t Deepest = 0;
  for (int I = 0; I < 26; ++I) {
    const Drive& D = State.Drives[I];
    if (!D.Exists || !RootHolds(D.Root, Working)) continue;
    if (State.Current < 0 || D.Root.size() + 1 > Deepest) {
      State.Current = I;
      Deepest = D.Root.size() + 1;
    }
  }
  if (State.Current >= 0) {
    Drive& D = State.Drives[State.Current];
    D.Rel = Working.substr(std::min(Working.size(), D.Root.size() + 1));
  }
  return State;
}

HostState& Host() {
  static HostState State = ReadHost();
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
    if (State.Current < 0) return ENOENT;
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

int Fail(int Error) {
  errno = Error;
  return -1;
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

// Appends the subdirectories of the working folder to L, in byte order of
// their names, after what L already holds. A dot name is hidden; a
// name holding '\' or ':' could not be written as a path here. Symbolic links
// are never listed, so a walk cannot loop or leave its tree.
APIRET ReadListing(platform::Listing& L) {
  size_t SortFrom = L.Size();
  DIR* Dir = ::opendir(".");
  if (!Dir) return FromErrno(errno);
  for (;;) {
    errno = 0;
    struct dirent* Entry = ::readdir(Dir);
    if (!Entry) break;
    const char* Name = Entry->d_name;
    if (Name[0] == '.' || std::strpbrk(Name, "\\:")) continue;
    bool IsDir = Entry->d_type == DT_DIR;
    if (Entry->d_type == DT_UNKNOWN) {
      struct stat St;
      IsDir = ::fstatat(::dirfd(Dir), Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(St.st_mode);
    }
    if (IsDir) L.Add(Name);
  }
  int ReadError = errno;
  ::closedir(Dir);
  if (ReadError) return FromErrno(ReadError);
  L.SortAfter(SortFrom);
  return NO_ERROR;
}

}  // namespace

namespace platform {

char* GetCwd(char* Buf, int Len) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(ENOENT), nullptr;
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
  Drive& D = State.Drives[Index];
  std::string Target = HostPath(D, Rel);
  if (Index == State.Current) {
    if (::chdir(Target.c_str()) != 0) return -1;
  } else {
    // Another drive's directory is only remembered, so it must be one that
    // could be entered when that drive becomes current.
    struct stat St;
    if (::stat(Target.c_str(), &St) != 0) return -1;
    if (!S_ISDIR(St.st_mode)) return Fail(ENOTDIR);
    if (::access(Target.c_str(), X_OK) != 0) return -1;
  }
  D.Rel = std::move(Rel);
  return 0;
}

int EnterChild(const char* Name) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(ENOENT);
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      std::strpbrk(Name, "/\\"))
    return Fail(EINVAL);
#ifdef O_PATH
  int Flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
  int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
  // O_DIRECTORY with O_NOFOLLOW refuses a link as the last component; a
  // link is not a directory of the tree, whatever it points to.
  int Fd = ::open(Name, Flags);
  if (Fd < 0) return errno == ELOOP ? Fail(ENOTDIR) : -1;
  int Result = ::fchdir(Fd);
  int Error = errno;
  ::close(Fd);
  if (Result != 0) return Fail(Error);
  std::string& Rel = State.Drives[State.Current].Rel;
  if (!Rel.empty()) Rel += '/';
  Rel += Name;
  return 0;
}

int ChDrive(int DriveNumber) {
  HostState& State = Host();
  if (DriveNumber < 1 || DriveNumber > 26 || !State.Drives[DriveNumber - 1].Exists)
    return Fail(ENODEV);
  int Index = DriveNumber - 1;
  if (Index == State.Current) return 0;
  const Drive& D = State.Drives[Index];
  if (::chdir(HostPath(D, D.Rel).c_str()) != 0) return -1;
  State.Current = Index;
  return 0;
}

char CurrentDriveLetter() {
  HostState& State = Host();
  return State.Current < 0 ? '\0' : static_cast<char>('A' + State.Current);
}

int System(const char* CommandLine) {
  // COMSPEC is taken only as an absolute path: a relative one would be looked
  // up in the directory being walked, where anyone may have put a file.
  const char* Comspec = std::getenv("COMSPEC");
  struct stat St;
  bool UseComspec = Comspec && Comspec[0] == '/' && ::stat(Comspec, &St) == 0 &&
                    !S_ISDIR(St.st_mode);
  const char* Program = UseComspec ? Comspec : "/bin/sh";
  char* Argv[] = {const_cast<char*>(UseComspec ? Comspec : "sh"),
                  const_cast<char*>(UseComspec ? "/c" : "-c"), const_cast<char*>(CommandLine),
                  nullptr};
  std::fflush(stdout);
  pid_t Child;
  if (int Error = ::posix_spawn(&Child, Program, nullptr, nullptr, Argv, environ)) {
    errno = Error;
    return -1;
  }
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 99;
}

void JoinStdErrToStdOut() { ::dup2(1, 2); }

std::FILE* OpenTextFile(const char* Name) {
  // Non-blocking, so that a named pipe in the tree cannot stall the walk; it
  // has no effect on the regular files that are read.
  int Fd = ::open(Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return nullptr;
  struct stat St;
  if (::fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode)) {
    ::close(Fd);
    return nullptr;
  }
  std::FILE* File = ::fdopen(Fd, "r");
  if (!File) ::close(Fd);
  return File;
}

}  // namespace platform

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  HostState& State = Host();
  if (State.Current < 0) return ERROR_PATH_NOT_FOUND;
  auto L = std::make_unique<platform::Listing>();
  if (!State.Drives[State.Current].Rel.empty()) {
    L->Add(".");
    L->Add("..");
  }
  if (APIRET Error = ReadListing(*L)) return Error;
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
