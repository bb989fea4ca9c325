// Drive letters on host folders, and the path texts written with them.
//
// RAMBLE_DRIVE_A to RAMBLE_DRIVE_Z each name the host folder that is the root
// of that drive; with none of them set, C: is the only drive and its root is
// "/". The drive whose root holds the working folder is the current drive
// (the deepest root; of two on one folder, the earlier letter), and its
// current directory is the working folder; every other drive's is its root.
// A path text is the drive, ':' and '\', then the names joined by '\'; it is
// always read off the chain of folders held, never off the host's own path,
// so that it names what the program stands in. A working folder that no
// text can name, outside every drive or with '\' or ':' in a name, leaves no
// drive current.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/host.h"

namespace posix_host {
namespace {

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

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
  State.Euid = ::geteuid();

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

HostState State;
bool Read = false;

}  // namespace

HostState& Host() {
  if (!Read) {
    Read = true;
    ReadHost(State);
  }
  return State;
}

int Fail(int Error) {
  errno = Error;
  return -1;
}

const char* RootPath(const Drive& D) { return D.Root.empty() ? "/" : D.Root.c_str(); }

Chain& CurrentChain(HostState& State, Drive& D) { return D.OnHome ? State.Home : D.Trail; }

int Resolve(HostState& State, const char* Path, int& DriveIndex, std::string& Key) {
  const char* Rest = Path;
  if (Path[0] && Path[1] == ':') {
    DriveIndex = DriveIndexOf(Path[0]);
    if (DriveIndex < 0 || !State.Drives[DriveIndex].Exists) return ENODEV;
    Rest = Path + 2;
  } else {
    if (State.Current < 0) return State.StartError;
    DriveIndex = State.Current;
  }
  Drive& D = State.Drives[DriveIndex];
  if (IsSeparator(Rest[0]) || D.Trail.Empty()) {
    Key.assign({static_cast<char>('A' + DriveIndex), ':'});
  } else {
    const Chain& Way = CurrentChain(State, D);
    Key.assign(Way.Text, 0, Way.Ends[D.Depth]);
  }
  for (const char* P = Rest; *P;) {
    while (IsSeparator(*P)) ++P;
    const char* End = P;
    while (*End && !IsSeparator(*End)) ++End;
    size_t Len = static_cast<size_t>(End - P);
    if (Len == 2 && P[0] == '.' && P[1] == '.') {
      size_t Cut = Key.rfind('\\');
      if (Cut != std::string::npos) Key.erase(Cut);
    } else if (Len > 0 && !(Len == 1 && P[0] == '.')) {
      Key += '\\';
      Key.append(P, Len);
    }
    P = End;
  }
  return 0;
}

}  // namespace posix_host

using namespace posix_host;

namespace platform {

void Arguments(int&, char**&) {}

char* GetCwd(char* Buf, int Len) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError), nullptr;
  Drive& D = State.Drives[State.Current];
  const Chain& Way = CurrentChain(State, D);
  // A root's text is the drive and '\'; every other is its chain's.
  size_t Size = D.Depth == 0 ? 3 : Way.Ends[D.Depth];
  if (Len < 0 || Size + 1 > static_cast<size_t>(Len)) return Fail(ERANGE), nullptr;
  std::memcpy(Buf, Way.Text.data(), D.Depth == 0 ? 2 : Size);
  if (D.Depth == 0) Buf[2] = '\\';
  Buf[Size] = '\0';
  return Buf;
}

char CurrentDriveLetter() {
  HostState& State = Host();
  return State.Current < 0 ? '\0' : static_cast<char>('A' + State.Current);
}

}  // namespace platform
