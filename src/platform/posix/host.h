// What the files of the POSIX host share: the drives, the folders it holds
// open, and the count of commands run, by which a held folder tells whether
// it must be looked at again. Only this host's files include it.
//
// The files, each a concern of its own:
//   drives.cpp        drive letters on host folders, start-up, path texts
//   held_folders.cpp  the folders held open, and the one way to one of them
//   file_systems.cpp  what a folder's file system is, asked once a device
//   listing.cpp       the find services: a folder's subfolders
//   check_files.cpp   the file a directory test reads
//   read_ahead.cpp    folders read ahead of the walk on a cold tree
//   commands.cpp      the command interpreter
//   parallel.cpp      folders held for commands in parallel, and their children
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/chain.h"

namespace posix_host {

// A count of commands that no run reaches.
constexpr unsigned long Never = ~0UL;

// A folder held open.
struct Folder {
  std::string Name;         // its name in the folder above; empty for a drive's root
  int Fd = -1;              // open for reading, or only as a path; -1 while known by its name only
  bool Readable = false;    // Fd was opened for reading
  bool Read = false;        // Fd has been read from, so its offset is no longer at the start
  bool TypedLink = false;   // a typed path reached it through a link of its name
  bool LinkAbove = false;   // it, or a folder above it, was reached through a link
  dev_t Dev = 0;            // what Fd is
  ino_t Ino = 0;
  mode_t Mode = 0;          // as last looked at
  uid_t Uid = 0;
  nlink_t Links = 0;
  off_t Size = 0;
  unsigned long Opened = 0;       // the count of commands run when it was opened
  unsigned long Looked = 0;       // ... when Mode, Uid and Links were read
  unsigned long Checked = Never;  // ... when its name last led to it
  unsigned long EntryKnown = Never;  // ... when it was last found to be enterable
  bool EntryGuessed = false;      // that was read off its mode, not tried
  unsigned long Serial = 0;       // tells held folders apart, also once one is released

  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
};

using Held = std::shared_ptr<Folder>;

using Chain = platform::HeldChain<Held, char>;

struct Drive {
  bool Exists = false;
  std::string Root;     // host folder, without a trailing '/'; empty for "/"
  Chain Trail;          // its root, then the folders last gone down into; empty until used
  bool OnHome = false;  // its current directory lies on the initial folder's chain instead
  size_t Depth = 0;     // the current directory's place on its chain
};

// What a file system is, as far as the host cares.
struct FileSystem {
  dev_t Dev = 0;
  unsigned long Asked = Never;  // the count of commands run when it was asked
  bool CountsLinks = false;     // a folder's link count is 2 and one for each subfolder
  bool ReadsCheaply = false;    // reading a small folder costs less than looking up a name it lacks
  bool SizeCounts = false;      // a folder's size is 20 bytes for each entry, "." and ".." among them
};

struct HostState {
  Drive Drives[26];
  int Current = -1;         // index of the current drive; -1 when the working folder has no path text
  int StartError = ENOENT;  // why, then
  int HomeDrive = -1;
  Chain Home;               // the initial folder's chain, which the return needs whatever came since
  uid_t Euid = 0;
  unsigned long Commands = 0;
  unsigned long Serials = 0;
  unsigned long Working = 0;  // Serial of the folder the process is in; 0 for none held
  std::vector<int> Spare;     // handles kept in hand (held_folders.cpp)
  std::vector<FileSystem> FileSystems;
  bool OneLookup = true;      // the kernel resolves a path without links in one call
  // The folder last read for a check file, as that read gave it (listing.cpp).
  std::string Entries;
  unsigned long EntriesOf = 0;        // Serial of that folder; 0 for none
  unsigned long EntriesRead = Never;  // the count of commands run when it was read
};

// The index of the drive whose letter is C (A or a is 0), or -1.
inline int DriveIndexOf(char C) {
  if (C >= 'a' && C <= 'z') return C - 'a';
  if (C >= 'A' && C <= 'Z') return C - 'A';
  return -1;
}

// Whether Text holds A or B.
inline bool HoldsEither(const char* Text, char A, char B) {
  for (; *Text; ++Text)
    if (*Text == A || *Text == B) return true;
  return false;
}

// The host as it stands; read from the environment at the first call.
HostState& Host();

// Sets errno to Error and returns -1.
int Fail(int Error);

// drives.cpp

// The host folder of D's root, for the host's own calls.
const char* RootPath(const Drive& D);
// The chain that holds D's current directory.
Chain& CurrentChain(HostState& State, Drive& D);
// Works out which drive Path names and its folder there, as the text of a
// chain ("X:" at a root, "X:\a\b" below), taking "." and ".." on the text
// and '/' as '\'. Returns 0, or an errno.
int Resolve(HostState& State, const char* Path, int& DriveIndex, std::string& Key);

// held_folders.cpp

// How a folder is used.
enum class Use {
  Here,   // as the folder the process is in: its listing, its command
  Look,   // by its name, to look up a name in it
  Enter,  // by its name, to make it current as a change of directory does
};

// The one way to a held folder: the folder at Depth on Way, a chain of drive
// D, ready for Use, or null with errno set. The rule of the host lives here,
// and no caller checks a folder itself: a held folder is used by its name
// again only once that name has been found to lead to it since the last
// command, for a command may have renamed or replaced anything. So, after a
// command, Look and Enter find the drive's root and the folder by their
// names (without links, but those the user typed), which must lead to the
// very folders held; else they fail as a change of directory there would:
// ENOTDIR for a link or a file in the place, ENOENT for another folder or
// none, or the error the lookup met (EACCES). Enter also needs that the
// process may enter the folder, found out as a change of directory does,
// after every command. Here takes the folder as it stands, wherever it is
// now, as the process in it would. A folder known by its name only is opened
// by it here.
Folder* Take(HostState& State, Drive& D, Chain& Way, size_t Depth, Use How);

// The current drive's current directory, or null when there is none.
Folder* CurrentFolder(HostState& State);

// Whether the process may enter F, as far as can be told without moving:
// its mode tells for a folder of the process's own, which its owner's
// rights decide; any other is tried, as a change of directory does.
// Returns 0 or the errno.
int MayEnter(HostState& State, Folder& F);

// A lookup in F failed with EACCES. If whether F may be entered was only
// read off its mode, it is tried now; when it cannot be entered after all
// (a security module may say no where the mode says yes), the run stops as
// the walk's entry into it would have, with its name and the reason.
void ConfirmEntry(HostState& State, Folder& F);

// The deepest folder of Way, no deeper than Limit, whose text is Key (Len
// bytes, "X:" or "X:" for a root) or a beginning of it that ends before a
// '\' of Key; Matched is the length of its text. SIZE_MAX when Way is empty
// or of another drive.
size_t MatchText(const Chain& Way, const char* Key, size_t Len, size_t Limit, size_t& Matched);

// Runs Open, which opens one handle or returns -1 with errno, again with a
// spare handle given up each time it finds none free. For handles held only
// for a moment, whose lack must not pass for an empty folder or a missing
// file. errno is 0 after a handle is had.
template <typename Opener>
int Borrowing(HostState& State, Opener Open);

// Holds the root of D, the first time D is used; MayBorrow as for Borrowing.
// Returns 0 or an errno.
int HoldRoot(HostState& State, Drive& D, bool MayBorrow = false);

// Holds the chain of the working folder, Rel ('/' between names) below the
// current drive's root. Returns 0 or an errno.
int HoldHome(HostState& State, const std::string& Rel);

// Takes what St says of F now: its mode, owner, links and size.
void Describe(HostState& State, Folder& F, const struct stat& St);

// listing.cpp

// Whether the folder F, which the process stands in or looks into, holds an
// entry named Name, told by a read of F where a read costs less than looking
// the name up: Found is set then. False when it is not told so.
bool ReadTells(HostState& State, Folder& F, const char* Name, bool& Found);

// commands.cpp

// The command interpreter and its arguments for CommandLine, which must
// outlive them.
struct Interpreter {
  const char* Program;
  char* Argv[5];
};
Interpreter InterpreterFor(const char* CommandLine);

// read_ahead.cpp

// The walk has listed the current directory: helper threads read ahead of it
// where it is slow. PauseReadAhead stops them before a command starts.
void ReadAheadListed(HostState& State);
void PauseReadAhead();

// Starts Run(Self) on a thread of its own, detached, with a small stack and
// no signal but SIGCHLD let through; Before, where given, gets the signal
// mask of the caller. False when no thread could be made.
bool StartHelper(void* (*Run)(void*), void* Self, sigset_t* Before = nullptr);

// file_systems.cpp

// What the file system of the folder or file open as Fd, on device Dev, is.
// Asked once a device, and again after a command, which may have mounted
// another one under the same number.
const FileSystem& FileSystemOf(HostState& State, int Fd, dev_t Dev);

// Whether the file open as Fd is of one of the kernel's own file systems, or
// of one that cannot be told: asked of that very handle, every time. Ramfs,
// where given, is set when the file is of ramfs.
bool OnKernelFileSystem(int Fd, bool* Ramfs = nullptr);

template <typename Opener>
int Borrowing(HostState& State, Opener Open) {
  int Fd = Open();
  while (Fd < 0 && (errno == EMFILE || errno == ENFILE) && !State.Spare.empty()) {
    int Given = State.Spare.back();
    State.Spare.pop_back();
    ::close(Given);
    Fd = Open();
  }
  // what an open that had to wait for a spare one met is no failure
  if (Fd >= 0) errno = 0;
  return Fd;
}

}  // namespace posix_host
