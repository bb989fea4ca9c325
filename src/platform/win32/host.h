// What the files of the Windows host share: the drives, the folders it holds
// open, and the count of commands run, by which a held folder tells whether
// it must be looked at again. Only this host's files include it.
//
// The files, each a concern of its own:
//   texts.cpp         the program's bytes and the host's UTF-16, names, paths
//   held_folders.cpp  the folders held open, and the one way to one of them
//   listing.cpp       the find services: a folder's subfolders
//   check_files.cpp   the file a directory test reads
//   commands.cpp      the command interpreter
//   parallel.cpp      commands in parallel: folders held as tokens, pipes
//   messages.cpp      the host's errors, and what the program says of them
#pragma once

// Before the system's headers, whose macros spell some of its names.
#include "platform/platform.h"

#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chain.h"

namespace win32_host {

// A count of commands that no run reaches.
constexpr unsigned long Never = ~0UL;

// What a folder is, as its file system tells by a handle: the volume's
// 64-bit serial and the 128-bit id there (FILE_ID_INFO), where the file
// system gives them, as ReFS needs all 128 bits to tell folders apart; else
// the older 32-bit serial and 64-bit index. Ids of the two kinds never match.
struct FolderId {
  bool Wide = false;
  unsigned long long Volume = 0;
  unsigned char Id[16] = {};
  bool operator==(const FolderId&) const = default;
};

// A folder held open. The handle shares neither deleting nor renaming, so on
// Windows itself the folder cannot be moved or removed while it is held.
struct Folder {
  std::wstring Name;        // its name in the folder above; empty for a drive's root
  HANDLE Handle = INVALID_HANDLE_VALUE;
  bool Listable = false;    // the handle may list the folder
  bool TypedLink = false;   // a typed path reached it through a link of its name
  FolderId Id;
  unsigned long Checked = 0;       // the count of commands run when its name last led to it
  unsigned long EntryKnown = 0;    // ... when it was last found to be enterable
  unsigned long Serial = 0;
  std::vector<std::string> Cut;    // the names its last listing handed out cut

  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
};

using Held = std::shared_ptr<Folder>;

using Chain = platform::HeldChain<Held, wchar_t>;

struct Drive {
  Chain Trail;          // its root, then the folders last gone down into; empty until used
  bool OnHome = false;  // its current directory lies on the initial folder's chain instead
  size_t Depth = 0;     // the current directory's place on its chain
};

struct HostState {
  Drive Drives[26];
  int Current = -1;         // index of the current drive; -1 when the working folder has no path text
  int StartError = ENOENT;  // why, then
  int HomeDrive = -1;
  Chain Home;               // the initial folder's chain
  unsigned long Commands = 0;
  unsigned long Serials = 0;
};

// The host as it stands; read at the first call.
HostState& Host();

int Fail(int Error);
int FailWithLastError();

// messages.cpp

// errno values from WindowsErrors up name the Windows error that many above
// it, one no errno value names.
constexpr int WindowsErrors = 0x10000;
constexpr DWORD MaxWindowsError = 0xFFFF;
int ErrnoFromWin32(DWORD Error);
int ErrnoFromStatus(NTSTATUS Status);
Chain& CurrentChain(HostState& State, Drive& D);

// texts.cpp

// The program's bytes are UTF-8 whatever the process code page: a code page
// of two bytes a character could end one with a byte of '\', which the
// program takes for a separator. False when Text is not valid UTF-8.
bool ToWide(std::string_view Text, std::wstring& Out);
// False when Text cannot be written as UTF-8 exactly (an unpaired surrogate).
bool ToBytes(std::wstring_view Text, std::string& Out);
int DriveIndexOf(wchar_t C);
// Windows drops the dots and blanks at the end of a name in a path.
void DropWhatWindowsDrops(std::wstring_view& Name);
// A device name the host resolves wherever it appears in a path.
bool IsDeviceName(std::wstring_view Name);
// Whether a path can name Name exactly, as the program's bytes can hold it.
bool IsReachableName(std::wstring_view Name);
// Works out which drive Path names and its folder there, as the text of a
// chain ("X:" at a root, "X:\a\b" below), taking "." and ".." on the text,
// '/' as '\' and dropping what Windows drops from a name (a trailing dot or
// blank). A network path has no such text (ENOENT); a text that begins with
// a drive letter is never one; one that names a device on its way or at
// its end names no folder (ENOTDIR). Returns 0 or an errno.
int Resolve(HostState& State, const char* Path, int& DriveIndex, std::wstring& Key);

// held_folders.cpp

enum class Use {
  Here,   // as the folder the program stands in: its listing, its command, a file in it
  Look,   // by its name, to look up a name in it
  Enter,  // by its name, to make it current as a change of directory does
};

// The one way to a held folder: the folder at Depth on Way, a chain of drive
// D, ready for Use, or null with errno set. After a command, Look and Enter
// find the folder by its path again: no link on the way but those the user
// typed, and the very folder held at its end; else they fail as a change of
// directory there would (ENOTDIR for a link or a file, ENOENT for another
// folder or none). Here takes the folder by its handle, wherever it is now.
// Callers never check a folder themselves.
Folder* Take(HostState& State, Drive& D, Chain& Way, size_t Depth, Use How);

// The current drive's current directory, by its handle; null when none.
Folder* CurrentFolder(HostState& State);

// A reparse point's tag says whether it stands for another name (a link, a
// junction, or a volume mounted in a folder, which share one tag); a folder
// that some filter serves in place (cloud files and their like) does not.
// wine gives no tag for its links.
constexpr DWORD NameSurrogate = 0x20000000;
// Whether a reparse point of Tag is a folder served in place.
bool IsServed(DWORD Tag);
// The root of the volume that the reparse data Data (what
// FSCTL_GET_REPARSE_POINT gives) mounts, as a path ("\\?\Volume{...}\");
// false for a junction, a link, or any other.
bool MountedVolume(std::string_view Data, std::wstring& Root);
// Whether the reparse point Name below the folder open as Dir, whose listing
// gives Tag, is a folder the walk goes into: one served in place, or a volume
// mounted there; never a link or a junction, nor one whose tag is not given.
bool IsWalkedReparse(HANDLE Dir, const std::wstring& Name, DWORD Tag);

// Reads into Id what the object open as H is. False with errno set when the
// host cannot tell.
bool IdOf(HANDLE H, FolderId& Id);

// The path of F as the host knows it now, found by its handle ("X:\..." or,
// on a network share, "\\server\share\..."), or an empty text with errno set
// when it has no such path.
std::wstring FinalPath(const Folder& F);

// Opens Name (one name, or several joined by '\') below the folder open as
// Dir, relative to its handle. Access, Share and Options as for NtCreateFile.
// Returns the handle, or INVALID_HANDLE_VALUE with errno set.
HANDLE OpenBelow(HANDLE Dir, std::wstring_view Name, ACCESS_MASK Access, ULONG Share,
                 ULONG Options);

// The deepest folder of Way, no deeper than Limit, whose text is Key or a
// beginning of it that ends before a '\' of Key (case aside, as Windows
// compares names); Matched is the length of its text. SIZE_MAX when Way is
// empty or of another drive.
size_t MatchText(const Chain& Way, std::wstring_view Key, size_t Limit, size_t& Matched);

// commands.cpp

// The path a command of the folder Here starts in, once it is found to lead
// there: Text, the folder's path as the walk shows it, else the path the
// host has for it now. Returns 0 or an errno; Gone is set when neither
// leads to it any more.
int StartPath(const std::wstring& Text, const Folder& Here, std::wstring& Start, bool& Gone);
// The interpreter's program and the command line that runs Command with it.
// Returns 0 or an errno.
int Interpreter(const std::wstring& Command, std::wstring& Program, std::wstring& Line);
// Puts the current directory of each drive used in the environment, as
// cmd.exe keeps them.
void RecordDrives(HostState& State);
// The exit code of the ended process Process, 99 when it ended abnormally.
int StatusOf(HANDLE Process);

// listing.cpp

enum class Listed {
  Whole,  // as its UTF-8 bytes
  Cut,    // as the beginning of them that a name of the program holds, of whole characters
  Never,  // not at all: no path can reach it, or the program's bytes cannot hold it exactly
};
// How the listing hands out the folder Name, and the text it hands out.
Listed ListedText(std::wstring_view Name, std::string& Text);
// Makes a cut name one character shorter.
void CutShorter(std::string& Text);

// check_files.cpp

// A stream of the C library over the file handle H, which it takes; opened
// with the flags of _open_osfhandle and the mode of fopen. Null when it
// cannot be had, H closed then.
std::FILE* StreamOf(HANDLE H, int Flags, const char* Mode);

}  // namespace win32_host
