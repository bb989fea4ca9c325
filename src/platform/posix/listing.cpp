// The find services on this host: the subfolders of the current directory,
// read through the handle the host holds of it, "." and ".." first except at
// a root, then the others in byte order of their names.
//
// A listing is a picture of the folder as it is when it is asked for, with
// the access it gives then: a command run since the folder was opened may
// have changed either, so the folder is then read through a handle opened
// anew. A dot name is hidden; a name holding '\' or ':' could not be written
// as a path; links are never listed, so a walk cannot loop or leave its
// tree. A folder whose link count says it has no subfolder is not read, on a
// file system that keeps that count.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/listing.h"
#include "platform/platform.h"
#include "platform/posix/host.h"

namespace posix_host {
namespace {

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

bool Listable(const char* Name) { return Name[0] != '.' && !std::strpbrk(Name, "\\:"); }

// Appends to L the subfolders of the folder open for reading as Dir, in byte
// order of their names.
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

// A handle for reading F with the access it gives now; through the
// process's view of its handles, which asks for reading alone, else through
// F itself, which asks for searching it too.
int Reopen(HostState& State, const Folder& F) {
  char Self[32];
  std::snprintf(Self, sizeof Self, "/proc/self/fd/%d", F.Fd);
  int Fd = Borrowing(State, [&] { return ::open(Self, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (Fd < 0 && errno == ENOENT)
    Fd = Borrowing(State, [&] { return ::openat(F.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  return Fd;
}

bool ReadableNow(HostState& State, const Folder& F) {
  if (::faccessat(F.Fd, "", R_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return true;
  if (errno == EACCES) return false;
  // a kernel that cannot ask that of a handle
  int Fd = Reopen(State, F);
  if (Fd < 0) return false;
  ::close(Fd);
  return true;
}

APIRET ListFolder(HostState& State, Folder& F, platform::Listing& L) {
  if (F.Looked != State.Commands) {
    struct stat Now;
    if (::fstat(F.Fd, &Now) != 0) return FromErrno(errno);
    F.Mode = Now.st_mode;
    F.Uid = Now.st_uid;
    F.Links = Now.st_nlink;
    F.Looked = State.Commands;
  }
  bool Fresh = F.Opened == State.Commands;
  // A command run since the folder was opened, its own above all, may have
  // taken away the right to read it, which a read would have found: so must
  // the skip.
  if (F.Readable && F.Links == 2 && FileSystemOf(State, F.Fd, F.Dev).CountsLinks &&
      (Fresh || ReadableNow(State, F)))
    return NO_ERROR;
  if (Fresh && F.Readable) {
    if (F.Read && ::lseek(F.Fd, 0, SEEK_SET) < 0) return FromErrno(errno);
    F.Read = true;
    return ReadFolder(F.Fd, L);
  }
  int Dir = Reopen(State, F);
  if (Dir < 0) return FromErrno(errno);
  APIRET Result = ReadFolder(Dir, L);
  ::close(Dir);
  return Result;
}

}  // namespace
}  // namespace posix_host

using namespace posix_host;

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  HostState& State = Host();
  Folder* Here = CurrentFolder(State);
  if (!Here) return ERROR_PATH_NOT_FOUND;
  auto L = std::make_unique<platform::Listing>();
  if (State.Drives[State.Current].Depth > 0) {
    L->Add(".");
    L->Add("..");
  }
  if (APIRET Error = ListFolder(State, *Here, *L)) return Error;
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
