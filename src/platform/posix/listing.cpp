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
// file system that keeps that count; one read already for a check file is
// not read again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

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

bool Listable(const char* Name) { return Name[0] != '.' && !HoldsEither(Name, '\\', ':'); }

#ifdef __linux__
alignas(8) char Buf[64 * 1024];

// Hands each entry of a read of the folder open as Dir, the bytes Read, to
// Take with its type, while Take returns true.
template <typename Taker>
void EachEntry(int Dir, std::string_view Read, Taker Take) {
  for (size_t Pos = 0; Pos < Read.size();) {
    auto* Entry = reinterpret_cast<const struct dirent64*>(Read.data() + Pos);
    Pos += Entry->d_reclen;
    unsigned char Type = Entry->d_type;
    // A file system that gives no types leaves it to a look; what a look
    // cannot tell, when the folder may no longer be searched, is taken for a
    // folder, whose entry then says why it cannot be entered.
    if (Type == DT_UNKNOWN) {
      struct stat St;
      if (::fstatat(Dir, Entry->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0)
        Type = S_ISDIR(St.st_mode) ? DT_DIR : DT_REG;
      else
        Type = errno == ENOENT ? DT_REG : DT_DIR;
    }
    if (!Take(Entry->d_name, Type)) return;
  }
}
#endif

// The count of entries, "." and ".." among them, that F holds by what its
// file system marks, or 0 where it marks none: tmpfs gives a folder a size
// of 20 bytes for each. A folder changed since F was looked at has another
// count then, so the read of it goes on to its end.
size_t MarkedEntries(HostState& State, const Folder& F) {
  constexpr off_t EntrySize = 20;
  if (F.Size <= 0 || F.Size % EntrySize != 0 || !FileSystemOf(State, F.Fd, F.Dev).SizeCounts)
    return 0;
  return static_cast<size_t>(F.Size / EntrySize);
}

#ifdef __linux__
// Reads the folder open as Dir to its end, handing each read, its bytes, to
// Take. The end is a read that gives nothing, or the Marked-th entry where
// the file system marks the count: the kernel ends a read early, however
// much room is left, when a stop or a freeze is pending, as at Ctrl-Z or a
// container's pause, and any file system may end one where it likes.
// Returns 0 or an errno.
template <typename Taker>
int ReadToEnd(int Dir, size_t Marked, Taker Take) {
  size_t Count = 0;
  for (;;) {
    ssize_t Got = ::getdents64(Dir, Buf, sizeof Buf);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) return errno;
    if (Got == 0) return 0;
    std::string_view Read{Buf, static_cast<size_t>(Got)};
    Take(Read);
    for (size_t Pos = 0; Pos < Read.size(); ++Count)
      Pos += reinterpret_cast<const struct dirent64*>(Read.data() + Pos)->d_reclen;
    if (Count == Marked) return 0;
  }
}
#endif

// Appends to L the subfolders of the folder open for reading as Dir, in byte
// order of their names; Marked as for ReadToEnd.
APIRET ReadFolder(int Dir, platform::Listing& L, size_t Marked) {
  size_t SortFrom = L.Size();
#ifdef __linux__
  int Error = ReadToEnd(Dir, Marked, [&](std::string_view Read) {
    EachEntry(Dir, Read, [&](const char* Name, unsigned char Type) {
      if (Type == DT_DIR && Listable(Name)) L.Add(Name);
      return true;
    });
  });
  if (Error) return FromErrno(Error);
#else
  (void)Marked;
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
    F.Size = Now.st_size;
    F.Looked = State.Commands;
  }
  bool Fresh = F.Opened == State.Commands;
  // A read made for a check file since the last command serves as well.
  if (State.EntriesOf == F.Serial && State.EntriesRead == State.Commands) {
    size_t SortFrom = L.Size();
    EachEntry(F.Fd, State.Entries, [&](const char* Name, unsigned char Type) {
      if (Type == DT_DIR && Listable(Name)) L.Add(Name);
      return true;
    });
    L.SortAfter(SortFrom);
    return NO_ERROR;
  }
  // A command run since the folder was opened, its own above all, may have
  // taken away the right to read it, which a read would have found: so must
  // the skip.
  if (F.Readable && F.Links == 2 && FileSystemOf(State, F.Fd, F.Dev).CountsLinks &&
      (Fresh || ReadableNow(State, F)))
    return NO_ERROR;
  if (Fresh && F.Readable) {
    if (F.Read && ::lseek(F.Fd, 0, SEEK_SET) < 0) return FromErrno(errno);
    F.Read = true;
    return ReadFolder(F.Fd, L, MarkedEntries(State, F));
  }
  int Dir = Reopen(State, F);
  // Without /proc the way back in through F asks for the right to search it
  // too, which a listing does not need: a folder that may still be read, but
  // no longer searched, is read through the handle held.
  if (Dir < 0 && errno == EACCES && F.Readable && ReadableNow(State, F)) {
    if (::lseek(F.Fd, 0, SEEK_SET) < 0) return FromErrno(errno);
    F.Read = true;
    return ReadFolder(F.Fd, L, MarkedEntries(State, F));
  }
  if (Dir < 0) return FromErrno(errno);
  APIRET Result = ReadFolder(Dir, L, MarkedEntries(State, F));
  ::close(Dir);
  return Result;
}

}  // namespace

bool ReadTells(HostState& State, Folder& F, const char* Name, bool& Found) {
#ifdef __linux__
  // tmpfs keeps 20 bytes of size for each entry, "." and ".." included.
  constexpr off_t SmallFolder = 20 * (2 + 32);
  std::string& Entries = State.Entries;
  if (State.EntriesOf != F.Serial || State.EntriesRead != State.Commands) {
    if (!F.Readable || F.Opened != State.Commands || F.Size > SmallFolder ||
        !FileSystemOf(State, F.Fd, F.Dev).ReadsCheaply)
      return false;
    State.EntriesOf = 0;
    if (F.Size <= 20 * 2) {
      // "." and ".." alone: nothing to read.
      Entries.clear();
    } else {
      if (F.Read && ::lseek(F.Fd, 0, SEEK_SET) < 0) return false;
      F.Read = true;
      Entries.clear();
      if (ReadToEnd(F.Fd, MarkedEntries(State, F), [&](std::string_view Read) {
            Entries.append(Read.data(), Read.size());
          }))
        return false;
    }
    State.EntriesOf = F.Serial;
    State.EntriesRead = State.Commands;
  }
  Found = false;
  EachEntry(F.Fd, Entries, [&](const char* Entry, unsigned char) {
    Found = std::strcmp(Entry, Name) == 0;
    return !Found;
  });
  return true;
#else
  (void)State, (void)F, (void)Name, (void)Found;
  return false;
#endif
}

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
  auto L = platform::NewListing();
  if (State.Drives[State.Current].Depth > 0) {
    L->Add(".");
    L->Add("..");
  }
  if (APIRET Error = ListFolder(State, *Here, *L)) return Error;
  ReadAheadListed(State);
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
