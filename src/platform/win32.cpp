// The Windows host: drive letters, a current directory per drive, '\' paths,
// hidden and system attributes and cmd.exe are native here.
//
// The process has one current directory; the current directory of every
// other drive is kept where the system keeps it, in the "=X:" variables of
// the environment, which also resolve paths such as "D:sub".
#include "platform/platform.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <memory>
#include <string>

#include "platform/listing.h"

namespace {

int Fail(int Error) {
  errno = Error;
  return -1;
}

int ErrnoFromWin32(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

// The process's current directory, or an empty text when it cannot be read.
std::string CurrentDirectory() {
  DWORD Needed = GetCurrentDirectoryA(0, nullptr);
  if (Needed == 0) return {};
  std::string Text(Needed, '\0');
  DWORD Got = GetCurrentDirectoryA(Needed, Text.data());
  if (Got == 0 || Got >= Needed) return {};
  Text.resize(Got);
  return Text;
}

bool HasDrive(const std::string& Path) {
  return Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]));
}

// Makes Path the process's current directory and records it as its drive's.
bool SetCurrent(const char* Path) {
  if (!SetCurrentDirectoryA(Path)) return false;
  std::string Now = CurrentDirectory();
  if (HasDrive(Now)) {
    char Variable[] = {'=', static_cast<char>(std::toupper(static_cast<unsigned char>(Now[0]))),
                       ':', '\0'};
    SetEnvironmentVariableA(Variable, Now.c_str());
  }
  return true;
}

bool IsAbsolute(const char* Path) {
  return (Path[0] && Path[1] == ':' && (Path[2] == '\\' || Path[2] == '/')) ||
         (Path[0] == '\\' && Path[1] == '\\');
}

std::string Quoted(const std::string& Text) {
  return Text.find_first_of(" \t") == std::string::npos ? Text : "\"" + Text + "\"";
}

}  // namespace

namespace platform {

char* GetCwd(char* Buf, int Len) {
  std::string Now = CurrentDirectory();
  // A directory without a drive letter (a network share) has no path text.
  if (!HasDrive(Now)) return Fail(ENOENT), nullptr;
  if (Len < 0 || Now.size() + 1 > static_cast<size_t>(Len)) return Fail(ERANGE), nullptr;
  Now[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Now[0])));
  std::memcpy(Buf, Now.c_str(), Now.size() + 1);
  return Buf;
}

int ChDir(const char* Path) {
  // The system also makes the drive of Path current; a path with a drive
  // prefix must only set that drive's directory, so the old one comes back.
  std::string Before = CurrentDirectory();
  if (!SetCurrent(Path)) return Fail(ErrnoFromWin32(GetLastError()));
  std::string After = CurrentDirectory();
  if (HasDrive(Before) && HasDrive(After) &&
      std::toupper(static_cast<unsigned char>(Before[0])) !=
          std::toupper(static_cast<unsigned char>(After[0])))
    SetCurrent(Before.c_str());
  return 0;
}

int EnterChild(const char* Name) {
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      std::strpbrk(Name, "/\\:"))
    return Fail(EINVAL);
  // Holding the directory open, without leave to delete it, keeps it from
  // being swapped for a link between the check and the change.
  HANDLE Dir = CreateFileA(Name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (Dir == INVALID_HANDLE_VALUE) return Fail(ErrnoFromWin32(GetLastError()));
  BY_HANDLE_FILE_INFORMATION Info;
  bool IsPlainDir = GetFileInformationByHandle(Dir, &Info) &&
                    (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  int Result = IsPlainDir ? (SetCurrent(Name) ? 0 : Fail(ErrnoFromWin32(GetLastError())))
                          : Fail(ENOTDIR);
  CloseHandle(Dir);
  return Result;
}

int ChDrive(int Drive) {
  // Whether the drive exists is what entering its directory tells; the
  // list of logical drives can lag behind drives mapped since it was read.
  if (Drive < 1 || Drive > 26) return Fail(ENODEV);
  char DriveOnly[] = {static_cast<char>('A' + Drive - 1), ':', '\0'};
  char Full[MAX_PATH];
  DWORD Got = GetFullPathNameA(DriveOnly, MAX_PATH, Full, nullptr);
  if (Got == 0 || Got >= MAX_PATH) return Fail(ErrnoFromWin32(GetLastError()));
  if (!SetCurrent(Full)) return Fail(ErrnoFromWin32(GetLastError()));
  return 0;
}

char CurrentDriveLetter() {
  std::string Now = CurrentDirectory();
  return HasDrive(Now) ? static_cast<char>(std::toupper(static_cast<unsigned char>(Now[0]))) : '\0';
}

int System(const char* CommandLine) {
  // COMSPEC only as an absolute path: a relative one would be found in the
  // directory being walked. Without it, cmd.exe comes from the system folder.
  std::string Program, Argument0;
  const char* Comspec = std::getenv("COMSPEC");
  DWORD Attributes = Comspec && IsAbsolute(Comspec) ? GetFileAttributesA(Comspec)
                                                    : INVALID_FILE_ATTRIBUTES;
  if (Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Program = Comspec;
    Argument0 = Quoted(Comspec);
  } else {
    char SystemDir[MAX_PATH];
    UINT Len = GetSystemDirectoryA(SystemDir, MAX_PATH);
    if (Len == 0 || Len >= MAX_PATH) return -1;
    Program = std::string(SystemDir) + "\\cmd.exe";
    Argument0 = "cmd.exe";
  }
  std::string Line = Argument0 + " /c " + CommandLine;

  std::fflush(stdout);
  STARTUPINFOA Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* Handles[] = {&Startup.hStdInput, &Startup.hStdOutput, &Startup.hStdError};
  DWORD Which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int I = 0; I < 3; ++I) {
    *Handles[I] = GetStdHandle(Which[I]);
    if (*Handles[I] && *Handles[I] != INVALID_HANDLE_VALUE)
      SetHandleInformation(*Handles[I], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION Process{};
  if (!CreateProcessA(Program.c_str(), Line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &Startup, &Process))
    return -1;
  CloseHandle(Process.hThread);
  WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD Code = 0;
  BOOL Known = GetExitCodeProcess(Process.hProcess, &Code);
  CloseHandle(Process.hProcess);
  if (!Known) return 99;
  // Codes from 0xC0000000 up are exceptions that ended the interpreter.
  return Code >= 0xC0000000u ? 99 : static_cast<int>(Code);
}

void JoinStdErrToStdOut() {
  _dup2(1, 2);
  SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE));
}

std::FILE* OpenTextFile(const char* Name) {
  DWORD Attributes = GetFileAttributesA(Name);
  if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY))
    return nullptr;
  // Binary, since the reader drops carriage returns itself and a Ctrl-Z must
  // not end the file early.
  return std::fopen(Name, "rb");
}

}  // namespace platform

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  WIN32_FIND_DATAA Entry;
  HANDLE Find = FindFirstFileA("*.*", &Entry);
  if (Find == INVALID_HANDLE_VALUE) {
    DWORD Error = GetLastError();
    return Error == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_FILES : static_cast<APIRET>(Error);
  }
  // Every directory but a drive's root has "." and ".."; they come first.
  auto L = std::make_unique<platform::Listing>();
  if (CurrentDirectory().size() > 3) {
    L->Add(".");
    L->Add("..");
  }
  size_t Fixed = L->Size();
  constexpr DWORD Excluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    const char* Name = Entry.cFileName;
    DWORD A = Entry.dwFileAttributes;
    if (!(A & FILE_ATTRIBUTE_DIRECTORY) || (A & Excluded)) continue;
    if (std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0 && !std::strpbrk(Name, "\\:"))
      L->Add(Name);
  } while (FindNextFileA(Find, &Entry));
  DWORD Error = GetLastError();
  FindClose(Find);
  if (Error != ERROR_NO_MORE_FILES) return static_cast<APIRET>(Error);
  L->SortAfter(Fixed);
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
