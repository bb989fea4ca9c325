// The file a directory test reads: only a regular file counts, never one of
// the kernel's own file systems, and neither can stall the walk or be set
// off by it. The test of file-exists mode opens nothing at all.
//
// The name is first opened as a path only, which opens nothing: a device, a
// pipe or a socket of that name is found out then and never opened. What is
// read is that very file, opened again through the process's view of its
// handles, so nothing swapped in under the name since can be (without /proc,
// see WithoutProc).
// Nor may a regular file keep the walk waiting: one its owner holds a lease
// on is not waited for.
//
// The holes of a sparse file read as zeros, as many as they are long; a
// reader of lines in pieces of platform::TextPiece characters gets the same
// pieces less some of zeros only (see ReadSparse).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/host.h"

namespace posix_host {
namespace {

// The folder a check file's name is looked up in, and the name there: a
// plain name in the current directory, any other text a path like one given
// to ChDir, from the deepest folder held on its way. False when it names no
// file.
bool Place(HostState& State, const char* Name, Folder*& In, std::string& Rest) {
  bool Plain = !(Name[0] && Name[1] == ':') && !HoldsEither(Name, '\\', '/') &&
               std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0;
  if (Plain) {
    In = CurrentFolder(State);
    Rest = Name;
    return In != nullptr;
  }
  int Index = 0;
  std::string Key;
  if (Resolve(State, Name, Index, Key) != 0) return false;
  Drive& D = State.Drives[Index];
  // A drive first used by a check file deep in the walk may take a spare handle.
  if (HoldRoot(State, D, true) != 0) return false;
  Chain& Way = CurrentChain(State, D);
  // the deepest folder on the way, down to the drive's current directory
  size_t End = 0;
  size_t Depth = MatchText(Way, Key.data(), Key.size(), D.Depth, End);
  // A path that ends at a folder names no file.
  if (End >= Key.size()) return false;
  Rest = Key.substr(End + 1);
  for (char& C : Rest)
    if (C == '\\') C = '/';
  bool Current = Index == State.Current && Depth == D.Depth;
  In = Take(State, D, Way, Depth, Current ? Use::Here : Use::Look);
  return In != nullptr;
}

// A folder that can be read, on the file system of the file found below
// the folder open as In by Name, as St describes it: the folder that holds
// the file, where Name's links end. What is opened is a folder or nothing
// (O_DIRECTORY), whatever a link leads to meanwhile. Returns the handle, or
// -1 where none is on that file system.
int FolderOfFile(HostState& State, int In, const char* Name, const struct stat& St) {
  constexpr int AsFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  std::string Path = Name;  // below Dir
  int Dir = Borrowing(State, [&] { return ::openat(In, ".", AsFolder); });
  for (int Links = 0; Dir >= 0 && Links < 40; ++Links) {
    if (size_t Slash = Path.rfind('/'); Slash != std::string::npos) {
      std::string Up = Slash == 0 ? "/" : Path.substr(0, Slash);
      int Next = Borrowing(State, [&] { return ::openat(Dir, Up.c_str(), AsFolder); });
      ::close(Dir);
      Dir = Next;
      Path.erase(0, Slash + 1);
      if (Dir < 0) break;
    }
    char Target[PATH_MAX];
    ssize_t Len = ::readlinkat(Dir, Path.c_str(), Target, sizeof Target - 1);
    // no link: Dir holds the file
    if (Len <= 0) break;
    Path.assign(Target, static_cast<size_t>(Len));
  }
  struct stat Here;
  if (Dir >= 0 && (::fstat(Dir, &Here) != 0 || Here.st_dev != St.st_dev)) {
    ::close(Dir);
    return -1;
  }
  return Dir;
}

// Without /proc there is no view of the handle Found to open again. A
// process that may open files by their handles opens the very file found so,
// told by a folder of its file system: In where the file is of In's, else
// the folder its links end in. Root never opens the name again, since root
// may open anything that is swapped in under it: where the file system gives
// no handles (ramfs), root may not open by them (without the right to read
// and search everything, as in most containers), or no such folder can be
// had, the file is not read. Any other process opens the name once more,
// which a file swapped in at that moment could stand in for, and reads it
// only when it is the file found. Found, which it closes, is given up as soon
// as its file handle is known, since the folders on the way to another file
// system need handles of their own.
int WithoutProc(HostState& State, Folder& In, int Found, const char* Name, const struct stat& St) {
  constexpr int Access = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  union {
    struct file_handle Handle;
    char Room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  } Of;
  Of.Handle.handle_bytes = MAX_HANDLE_SZ;
  int Mount = 0;
  bool Known = ::name_to_handle_at(Found, "", &Of.Handle, &Mount, AT_EMPTY_PATH) == 0;
  ::close(Found);
  if (Known) {
    bool Own = !(In.Readable && In.Dev == St.st_dev);
    int Beside = Own ? FolderOfFile(State, In.Fd, Name, St) : In.Fd;
    if (Beside >= 0) {
      int Fd = Borrowing(State, [&] { return ::open_by_handle_at(Beside, &Of.Handle, Access); });
      int Error = errno;
      if (Own) ::close(Beside);
      if (Fd >= 0 || (Error != EPERM && Error != EOPNOTSUPP && Error != ENOSYS)) {
        errno = Error;
        return Fd;
      }
    }
  }
  if (State.Euid == 0) return -1;
  struct stat Opened;
  int Fd = Borrowing(State, [&] { return ::openat(In.Fd, Name, Access); });
  if (Fd >= 0 &&
      (::fstat(Fd, &Opened) != 0 || Opened.st_dev != St.st_dev || Opened.st_ino != St.st_ino)) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// Opens Name below the folder In for reading when it is a regular file, or a
// link to one, of no kernel file system; returns the handle, with what it is
// in St and whether it is of ramfs in Ramfs, or -1.
int OpenRegularFile(HostState& State, Folder& In, const char* Name, struct stat& St, bool& Ramfs) {
  bool Held = false;
  if (!std::strchr(Name, '/') && ReadTells(State, In, Name, Held) && !Held) return -1;
  int Found = Borrowing(State, [&] { return ::openat(In.Fd, Name, O_PATH | O_CLOEXEC); });
  if (Found < 0) {
    if (errno == EACCES) ConfirmEntry(State, In);
    return -1;
  }
  if (::fstat(Found, &St) != 0 || !S_ISREG(St.st_mode) || OnKernelFileSystem(Found, &Ramfs)) {
    ::close(Found);
    return -1;
  }
  constexpr int Access = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char Self[32];
  std::snprintf(Self, sizeof Self, "/proc/self/fd/%d", Found);
  int Fd = Borrowing(State, [&] { return ::open(Self, Access); });
  if (Fd < 0 && errno == ENOENT) return WithoutProc(State, In, Found, Name, St);
  ::close(Found);
  return Fd;
}

// How far a check file has been read, and how.
struct Reader {
  int Fd;
  off_t Seen;          // its length when it was looked at
  bool Sparse;         // it takes less room than its length, so it has holes
  off_t Pos = 0;
  bool Tells = true;   // its file system tells where the holes are
  off_t Zeros = 0;     // zeros read last in a row, where it had holes
  bool Ramfs = false;  // its holes are told by the pages held, not by SEEK_DATA
};

// Where the data of a file of ramfs that is open as Fd starts at Pos or
// after (Held set), or where its next hole does (Held clear), as lseek's
// SEEK_DATA and SEEK_HOLE would tell them: ramfs holds every page of a file
// in memory and none of a hole, and which pages it holds is asked through a
// view of the file (mincore) without reading, so that no page of a hole is
// made and kept. -1 with ENXIO past the last data, and the file's length
// past the last hole; Pos where it cannot be told.
off_t RamfsNext(int Fd, off_t Pos, bool Held) {
  static const off_t Page = ::sysconf(_SC_PAGESIZE);
  constexpr off_t Window = off_t{1} << 30;
  static std::vector<unsigned char> Pages;
  struct stat St;
  if (::fstat(Fd, &St) != 0) return Pos;
  for (off_t At = Pos / Page * Page; At < St.st_size; At += Window) {
    auto Len = static_cast<size_t>(std::min(Window, St.st_size - At));
    void* View = ::mmap(nullptr, Len, PROT_READ, MAP_SHARED, Fd, At);
    if (View == MAP_FAILED) return Pos;
    Pages.resize((Len + static_cast<size_t>(Page) - 1) / static_cast<size_t>(Page));
    bool Asked = ::mincore(View, Len, Pages.data()) == 0;
    ::munmap(View, Len);
    if (!Asked) return Pos;
    for (size_t I = 0; I < Pages.size(); ++I)
      if (static_cast<bool>(Pages[I] & 1) == Held)
        return std::max(Pos, At + static_cast<off_t>(I) * Page);
  }
  if (!Held) return St.st_size;
  errno = ENXIO;
  return -1;
}

// Where a file system cannot tell holes (FUSE, ext4 files kept in their
// inode and not yet written back), a hole of a sparse file must be read as
// zeros, a terabyte in hours. A makefile's rules lie in its text, so this
// many zeros in a row end the search of it.
constexpr off_t MostZeros = off_t{1} << 20;

// Reads the next bytes of the file. Of a hole longer than three pieces,
// which would read as zeros, a piece at each end is kept and the rest
// passed over by a multiple of the piece, so that every piece after it
// starts where it would: the reader of lines finds nothing in a piece of
// zeros, and so finds what a full read would. Nothing but zeros up to the
// end, or the end itself, is as good as the end, and taken for it, since a
// length read now could already be another one. A file read past the length
// it had when it was looked at has grown since, perhaps by a hole of
// terabytes: from there on it is read as a sparse one. A file with holes is
// read no further than MostZeros zeros in a row.
ssize_t ReadSparse(Reader& R, char* Buf, size_t Size) {
  constexpr off_t Piece = platform::TextPiece;
  if (R.Pos >= R.Seen) R.Sparse = true;
  if (R.Zeros >= MostZeros) return 0;
  if (R.Sparse && R.Tells && Size >= static_cast<size_t>(Piece)) {
    off_t Data = R.Ramfs ? RamfsNext(R.Fd, R.Pos, true) : ::lseek(R.Fd, R.Pos, SEEK_DATA);
    if (Data < 0 && errno == ENXIO) return 0;
    if (Data < 0) {
      R.Tells = false;
      Data = R.Pos;
    }
    if (Data - R.Pos > 3 * Piece) {
      off_t Skip = (Data - R.Pos - 2 * Piece) / Piece * Piece;
      std::memset(Buf, 0, static_cast<size_t>(Piece));
      R.Pos += Piece + Skip;
      return Piece;
    }
  }
  // A read of ramfs into a hole would make its pages, and keep them: it
  // stops where the data does.
  if (R.Sparse && R.Tells && R.Ramfs) {
    off_t Hole = RamfsNext(R.Fd, R.Pos, false);
    if (Hole > R.Pos && static_cast<size_t>(Hole - R.Pos) < Size) Size = static_cast<size_t>(Hole - R.Pos);
  }
  ssize_t Got;
  do Got = ::pread(R.Fd, Buf, Size, R.Pos);
  while (Got < 0 && errno == EINTR);
  if (Got > 0) R.Pos += Got;
  if (Got > 0 && R.Sparse) {
    // the zeros at the end of what was read, and before it when it is all zeros
    ssize_t Last = Got;
    while (Last > 0 && Buf[Last - 1] == 0) --Last;
    R.Zeros = Last == 0 ? R.Zeros + Got : Got - Last;
  }
  return Got;
}

ssize_t ReadCookie(void* Cookie, char* Buf, size_t Size) {
  return ReadSparse(*static_cast<Reader*>(Cookie), Buf, Size);
}

int CloseCookie(void* Cookie) {
  auto* R = static_cast<Reader*>(Cookie);
  int Result = ::close(R->Fd);
  delete R;
  return Result;
}

// A stream for reading the regular file open as Fd, which it owns. A stream
// of its own asks nothing of the file that the look did not tell already.
// Memory that cannot be had for it ends the run as any other allocation
// that fails, rather than pass for a file without the rule.
std::FILE* TextStream(int Fd, const struct stat& St, bool Ramfs) {
  cookie_io_functions_t Io{};
  Io.read = ReadCookie;
  Io.close = CloseCookie;
  auto* R = new Reader{Fd, St.st_size, St.st_blocks < (St.st_size + 511) / 512};
  R->Ramfs = Ramfs;
  std::FILE* File = ::fopencookie(R, "r", Io);
  if (!File) {
    delete R;
    ::close(Fd);
    if (std::new_handler OutOfMemory = std::get_new_handler()) OutOfMemory();
    throw std::bad_alloc();
  }
  return File;
}

// A check of Name that found no handle free, whose failure would pass for
// a missing file: the run stops as where a folder cannot be held.
void StopWhereHandlesRanOut(const char* Name) {
  if (errno != EMFILE && errno != ENFILE) return;
  std::perror(Name);
  std::exit(1);
}

}  // namespace
}  // namespace posix_host

using namespace posix_host;

namespace platform {

std::FILE* OpenTextFile(const char* Name) {
  HostState& State = Host();
  Folder* In = nullptr;
  std::string Rest;
  errno = 0;
  int Fd = -1;
  struct stat St;
  bool Ramfs = false;
  if (Place(State, Name, In, Rest)) Fd = OpenRegularFile(State, *In, Rest.c_str(), St, Ramfs);
  if (Fd < 0) StopWhereHandlesRanOut(Name);
  return Fd < 0 ? nullptr : TextStream(Fd, St, Ramfs);
}

bool IsReadableFile(const char* Name) {
  HostState& State = Host();
  Folder* In = nullptr;
  std::string Rest;
  errno = 0;
  if (!Place(State, Name, In, Rest)) {
    StopWhereHandlesRanOut(Name);
    return false;
  }
  // Most folders hold no such file, and a look costs less than any open.
  bool Held = false;
  if (Rest.find('/') == std::string::npos && ReadTells(State, *In, Rest.c_str(), Held) && !Held)
    return false;
  struct stat St;
  if (::fstatat(In->Fd, Rest.c_str(), &St, 0) != 0) {
    if (errno == EACCES) ConfirmEntry(State, *In);
    return false;
  }
  if (!S_ISREG(St.st_mode) || ::faccessat(In->Fd, Rest.c_str(), R_OK, AT_EACCESS) != 0)
    return false;
  // Root may read any file by its mode, but a kernel file system's files
  // refuse by rules of their own: there one that no one may read by its mode
  // (a write-only control such as sysfs's bind) is not readable.
  if (St.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) return true;
  int Found = Borrowing(State, [&] { return ::openat(In->Fd, Rest.c_str(), O_PATH | O_CLOEXEC); });
  if (Found < 0) return false;
  bool Kernel = OnKernelFileSystem(Found);
  ::close(Found);
  return !Kernel;
}

}  // namespace platform
