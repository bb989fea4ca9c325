// The operations the program needs of its host, in the form the original
// platform gave them: drive letters, one current directory per drive, paths
// written "C:\dir\sub", a command interpreter, and the find services that list
// a directory. Each host implements this header in files of its own.
//
// The walk stays in its tree, whatever happens to the tree meanwhile. Every
// folder these operations use is one the host holds open, reached again by
// its handle, never through its name, so nothing put in its place can lead
// elsewhere. One rule covers every use, written once in each host: a held
// folder is used by its name again only once that name has been found to
// lead to it since the last command, for a command may rename or replace
// anything. A change of directory, a change of drive, the return to the
// initial folder and a check file's folder on the way fail, as a change of
// directory there would, when a command has replaced one by a link or a file
// (ENOTDIR), by another folder, or renamed or removed it (ENOENT), or taken
// away the right to enter it (EACCES).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Makes Vector, of Count words, the program's arguments as its bytes: on
// Windows the command line as the host has it, in UTF-8 whatever the process
// code page; elsewhere as they came.
void Arguments(int& Count, char**& Vector);

// Writes the current drive and directory ("C:\dir", or "C:\" at a root) into
// Buf and returns Buf. Returns null with errno set, leaving Buf untouched, when
// the text and its NUL do not fit in Len bytes (ERANGE) or no drive is current.
char* GetCwd(char* Buf, int Len);

// Makes Path the current directory of its drive: of the drive its prefix names
// ("D:..."), else of the current drive. The current drive does not change.
// Both '\' and '/' separate components; "." and ".." are taken on the text and
// never climb above the root. Folders held are taken by their handles; those
// the text names for the first time are looked up as it names them, through
// a link only where the text names one. Returns 0, or -1 with errno set.
int ChDir(const char* Path);

// Enters the subdirectory Name of the current directory, never through a
// symbolic link. Returns 0, or -1 with errno set (ENOTDIR for a link).
int EnterChild(const char* Name);

// Makes drive Drive (1 = A) the current drive. Returns 0, or -1 with errno set
// when the drive does not exist or its current directory cannot be made
// current.
int ChDrive(int Drive);

// The letter of the current drive, or 0 when no drive is current.
char CurrentDriveLetter();

// Runs CommandLine through the command interpreter in the current directory,
// with this process's environment and standard handles, and waits for it.
// Returns its exit code, 99 when it ended abnormally, -1 with errno set when it
// could not start. On Windows an exit code above 0x7FFFFFFF is the negative
// number %errorlevel% shows, never -1: 0xC0000000 and above end abnormally.
// Its exit code is read also when this process was started with SIGCHLD ignored.
int System(const char* CommandLine);

// Makes standard error a duplicate of standard output, also for the commands run.
void JoinStdErrToStdOut();

// Opens the file Name for reading, or returns null when it cannot be opened or
// is not a regular file (a link to one counts; a directory, device, pipe or
// socket never does and is never opened, nor does a file of the kernel's own
// file systems, such as /proc or /sys, which only looks like one). Name is a
// path text like ChDir's, taken from its drive's current directory.
//
// The holes of a sparse file read as zeros, as many as they are long, so a
// file of terabytes that takes no room would keep a reader busy for a day.
// A reader of lines in pieces of at most TextPiece characters, which finds
// nothing in a piece of zeros, gets the same pieces less some of zeros only:
// the POSIX host shortens a long hole by a multiple of TextPiece, keeping a
// piece of it at each end, and never reads it.
std::FILE* OpenTextFile(const char* Name);
constexpr int TextPiece = 255;

// Whether Name, a path text like OpenTextFile's, leads to a regular file (or
// a link to one) that this process may read with its effective ids. Nothing
// is opened to tell, so no file can act or make the caller wait; a file of
// the kernel's own file systems counts like any other.
bool IsReadableFile(const char* Name);

// What the long options need of the host.

// The volume (on POSIX the device) of the current directory when Name is
// null, else of its subfolder Name, told by a handle of it and never through
// a link: the same number for every folder of one volume. Returns 0, or -1
// with errno set.
int VolumeOf(const char* Name, uint64_t* Volume);

// The current directory's path as the host writes it, for another program
// to open ("/home/me/repo/lib", or "C:\repo\lib" on Windows). False, with
// errno set, when no drive is current.
bool HostPath(std::string& Path);

// Text as this host tells names apart: where names are the same whatever the
// case of their letters, as on Windows, with its letters in capitals as the
// host compares them; elsewhere Text as it is.
std::string NameKey(const std::string& Text);

// The walk leaves folders out by rules of its own (--exclude, --max-depth,
// --one-file-system): the host reads nothing ahead of it, which would open
// folders the walk never enters.
void NoReadAhead();

// What --jobs and --progress need of the host (parallel.cpp of each host).

// The processors this process may run on, at least 1.
int Processors();

// Holds the current directory, with the folders above it, so that it can be
// made current again whatever the walk does meanwhile. Returns a token
// above 0, or -1 with errno set.
int HoldCurrent();

// Makes the folder of Token the current directory of its drive, and that
// drive current: as it stands when Recheck is false (its listing, its
// directory test), else as a change of directory back to it by its name
// finds it, before a subfolder is entered from it. Returns 0, or -1 with
// errno set.
int MakeCurrent(int Token, bool Recheck);

// Lets go of the folder of Token.
void Release(int Token);

// Starts CommandLine through the command interpreter in the folder of
// Token, by its handle, not by moving the process there; once a command of
// the run may have changed the tree, only when its path from the drive's
// root has been found to lead to that very folder, which may still be
// entered. The command's standard input is the null device, its standard
// output and standard error go to pipes of this process, one for both when
// Joined. Returns the child's number, 0 or more, or -1 with errno set;
// FolderGone is set then when the folder's name no longer leads to it, or
// it may no longer be entered (as a change of directory there would fail),
// rather than the command could not start. A host may start the command
// later, on a thread of its own: a command that could not start then is
// told by WaitForChildren.
int StartCommand(int Token, const char* CommandLine, bool Joined, bool& FolderGone);

// What one of the children started did: wrote Bytes on Stream (1 or 2), or
// Ended, with its exit code in Status (99 when it ended abnormally), once
// all it wrote has been told; or Ended with StartError, the errno of why it
// never started.
struct ChildNews {
  int Child = -1;
  int Stream = 0;
  std::string Bytes;
  bool Ended = false;
  int Status = 0;
  int StartError = 0;
};

// Waits at most TimeoutMs for news of the children running and appends
// what came to News; returns early on a signal.
void WaitForChildren(int TimeoutMs, std::vector<ChildNews>& News);

// Writes Len bytes of Data to File as they are, where the host writes text
// otherwise (on Windows, a line feed as a carriage return and a line
// feed). Returns the bytes written.
size_t WriteAsIs(std::FILE* File, const char* Data, size_t Len);

// A new file for reading and writing that no name leads to, gone once
// closed: in TMPDIR where that is set. Null with errno set.
std::FILE* TemporaryFile();

// Ends the process as Ctrl-C ends a program that does not catch it: by
// SIGINT itself on POSIX, with the status of a Ctrl-C on Windows.
[[noreturn]] void EndAsInterrupted();

// The width of the terminal standard error is, or 0 when it is none.
int ErrorTerminalWidth();

// What erases the line of that terminal the cursor is on, of Width
// columns, and leaves the cursor at its start: an escape where terminals
// take one, blanks on a Windows console, which need not.
std::string LineEraser(int Width);

}  // namespace platform

// The find services, as the original platform spelled them.
using HDIR = uint32_t;
using APIRET = uint32_t;

constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;
constexpr uint32_t FILE_HIDDEN = 0x02;
constexpr uint32_t FILE_SYSTEM = 0x04;
constexpr uint32_t FILE_DIRECTORY = 0x10;
constexpr uint32_t MUST_HAVE_DIRECTORY = 0x1000;
constexpr uint32_t FIL_STANDARD = 1;

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NO_MORE_FILES = 18;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;

// One entry of a listing: its attribute word and its name.
struct FILEFINDBUF3 {
  uint32_t attrFile;
  uint8_t cchName;
  char achName[256];
};

// Lists the current directory. Only the file pattern "*.*" with the
// attributes MUST_HAVE_DIRECTORY | FILE_DIRECTORY is served: the directories
// that are neither hidden nor system, "." and ".." first except at a root,
// then the others in byte order of their names. The listing is taken whole
// here, so later changes to the directory do not disturb it. Returns 0 with
// the first entry, ERROR_NO_MORE_FILES when there is none, another code when
// the directory cannot be read.
APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel);

// The next entry of the listing, or ERROR_NO_MORE_FILES when it is done.
APIRET DosFindNext(HDIR Handle, FILEFINDBUF3* Buf, uint32_t BufLength, uint32_t* Count);

// Releases the listing; ERROR_INVALID_HANDLE for a handle never handed out.
APIRET DosFindClose(HDIR Handle);
