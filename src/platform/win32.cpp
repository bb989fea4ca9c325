// The Windows host: drive letters, a current directory per drive, '\' paths,
// hidden and system attributes and cmd.exe are native here.
//
// The process has one current directory; the current directory of every
// other drive is kept where the system keeps it, in the "=X:" variables of
// the environment, which also resolve paths such as "D:sub" and which the
// commands run inherit. Every change of directory records the new one in its
// drive's variable, and the initial directory is recorded at the first call,
// so the commands see every drive's directory from the first run on.
//
// Texts. The program works in bytes; the host speaks UTF-16. Every text
// crosses between the two here, in the process code page, which the
// application manifest (res/ramble.manifest) makes UTF-8 on Windows 10 1903
// and later, so that the command line, the environment and every name come
// through whole. A name that the code page cannot hold exactly, on an older
// system or an invalid UTF-16 name, is never listed; a byte text that is not
// valid in the code page names nothing.
//
// The walk stays in its tree. A folder is entered by name only when it is a
// plain directory, never a link or other reparse point; every folder entered
// is remembered by its path with its identity (volume serial and file index),
// and a folder entered again by its path must be that very folder. A folder
// whose path is longer than the host's current directory can be, MAX_PATH - 2
// characters, cannot be entered: its commands could not run there.
#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing.h"

namespace {

// The longest current directory the host takes, in UTF-16 units, without the
// closing '\' it adds. Wine takes longer ones but then fails to start
// processes in them.
constexpr size_t HostPathLimit = MAX_PATH - 2;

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
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    // A path too long for the host reads as the range error, as a path too
    // long for the program's texts does.
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ERANGE;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    default: return EINVAL;
  }
}

int FailWithLastError() { return Fail(ErrnoFromWin32(GetLastError())); }

// Texts between the program's bytes and the host's UTF-16.

UINT CodePage() {
  static const UINT Page = GetACP();
  return Page;
}

// False when Text is not valid in the process code page.
bool ToWide(std::string_view Text, std::wstring& Out) {
  Out.clear();
  if (Text.empty()) return true;
  if (Text.size() > 0x7FFFFFFF) return false;
  int Len = static_cast<int>(Text.size());
  DWORD Flags = MB_ERR_INVALID_CHARS;
  int Needed = MultiByteToWideChar(CodePage(), Flags, Text.data(), Len, nullptr, 0);
  if (Needed <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    Flags = 0;  // some code pages take no flags
    Needed = MultiByteToWideChar(CodePage(), Flags, Text.data(), Len, nullptr, 0);
  }
  if (Needed <= 0) return false;
  Out.resize(static_cast<size_t>(Needed));
  return MultiByteToWideChar(CodePage(), Flags, Text.data(), Len, Out.data(), Needed) == Needed;
}

// False when the process code page cannot hold Text exactly: no replacement
// character, no best-fit look-alike, and the bytes read back as Text.
bool ToBytes(std::wstring_view Text, std::string& Out) {
  Out.clear();
  if (Text.empty()) return true;
  if (Text.size() > 0x7FFFFFFF) return false;
  int Len = static_cast<int>(Text.size());
  bool Utf8 = CodePage() == CP_UTF8;
  DWORD Flags = Utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL Defaulted = FALSE;
  BOOL* UsedDefault = Utf8 ? nullptr : &Defaulted;
  int Needed =
      WideCharToMultiByte(CodePage(), Flags, Text.data(), Len, nullptr, 0, nullptr, UsedDefault);
  if (Needed <= 0 && (GetLastError() == ERROR_INVALID_FLAGS ||
                      GetLastError() == ERROR_INVALID_PARAMETER)) {
    Flags = 0;  // some code pages take no flags; the read-back below still tells
    UsedDefault = nullptr;
    Needed = WideCharToMultiByte(CodePage(), Flags, Text.data(), Len, nullptr, 0, nullptr, nullptr);
  }
  if (Needed <= 0 || Defaulted) return false;
  Out.resize(static_cast<size_t>(Needed));
  if (WideCharToMultiByte(CodePage(), Flags, Text.data(), Len, Out.data(), Needed, nullptr,
                          UsedDefault) != Needed ||
      Defaulted)
    return false;
  std::wstring Back;
  return ToWide(Out, Back) && Back == Text;
}

// Paths, as UTF-16 texts.

wchar_t UpperAscii(wchar_t C) { return C >= L'a' && C <= L'z' ? C - L'a' + L'A' : C; }

bool IsLetter(wchar_t C) { return (C >= L'A' && C <= L'Z') || (C >= L'a' && C <= L'z'); }

bool HasDrive(std::wstring_view Path) {
  return Path.size() >= 2 && Path[1] == L':' && IsLetter(Path[0]);
}

// "X:\..." with the letter upper-case and no '\' at the end but at a root.
void Normalise(std::wstring& Path) {
  if (HasDrive(Path)) Path[0] = UpperAscii(Path[0]);
  while (Path.size() > 3 && Path.back() == L'\\') Path.pop_back();
}

bool IsFullDrivePath(std::wstring_view Path) {
  return HasDrive(Path) && Path.size() >= 3 && Path[2] == L'\\';
}

// The process's current directory, normalised, or an empty text.
std::wstring ProcessDirectory() {
  std::wstring Text(MAX_PATH, L'\0');
  for (;;) {
    DWORD Got = GetCurrentDirectoryW(static_cast<DWORD>(Text.size()), Text.data());
    if (Got == 0) return {};
    if (Got < Text.size()) {
      Text.resize(Got);
      Normalise(Text);
      return Text;
    }
    Text.resize(Got + 1);
  }
}

// The absolute form of Path, resolved as the host resolves it ("D:sub" from
// the "=D:" variable), or false with the host's error.
bool FullPath(const std::wstring& Path, std::wstring& Out) {
  std::wstring Text(MAX_PATH, L'\0');
  for (;;) {
    DWORD Got =
        GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Text.size()), Text.data(), nullptr);
    if (Got == 0) return false;
    if (Got < Text.size()) {
      Text.resize(Got);
      break;
    }
    Text.resize(Got + 1);
  }
  Normalise(Text);
  if (!IsFullDrivePath(Text)) {
    // a network share or a device has no path text with a drive
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  Out = std::move(Text);
  return true;
}

// Records Path as the current directory of its drive for the system's path
// resolution and for the commands run.
void RecordForDrive(const std::wstring& Path) {
  if (!HasDrive(Path)) return;
  wchar_t Variable[] = {L'=', UpperAscii(Path[0]), L':', L'\0'};
  SetEnvironmentVariableW(Variable, Path.c_str());
}

// Names.

// Device names the host resolves wherever they appear, whatever follows a dot.
bool IsDeviceName(std::wstring_view Name) {
  size_t End = Name.find_first_of(L".:");
  std::wstring Stem(Name.substr(0, End == std::wstring_view::npos ? Name.size() : End));
  while (!Stem.empty() && Stem.back() == L' ') Stem.pop_back();
  for (wchar_t& C : Stem) C = UpperAscii(C);
  if (Stem == L"CON" || Stem == L"PRN" || Stem == L"AUX" || Stem == L"NUL" || Stem == L"CONIN$" ||
      Stem == L"CONOUT$")
    return true;
  if (Stem.size() == 4 && (Stem.compare(0, 3, L"COM") == 0 || Stem.compare(0, 3, L"LPT") == 0)) {
    wchar_t D = Stem[3];
    return (D >= L'0' && D <= L'9') || D == L'\u00B9' || D == L'\u00B2' || D == L'\u00B3';
  }
  return false;
}

// Whether a path can name Name: host volumes may hold names that no path can
// reach, with characters a path cannot hold or a dot or blank at the end
// (which the host drops), or a device name.
bool IsReachableName(std::wstring_view Name) {
  if (Name.empty() || Name.back() == L'.' || Name.back() == L' ') return false;
  for (wchar_t C : Name)
    if (C < 0x20 || std::wcschr(L"<>:\"/\\|?*", C)) return false;
  return !IsDeviceName(Name);
}

// Folders and their identities.

struct FolderId {
  DWORD Volume = 0;
  DWORD High = 0;
  DWORD Low = 0;
  bool operator==(const FolderId&) const = default;
};

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE H) : H(H) {}
  ~OwnedHandle() {
    if (Valid()) CloseHandle(H);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool Valid() const { return H != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return H; }

 private:
  HANDLE H;
};

// Opens the folder Path so that, while the handle is held, it cannot be
// renamed or removed: traverse access takes part in sharing, and delete is
// not shared. With NoFollow a link is opened itself.
HANDLE OpenFolder(const std::wstring& Path, bool NoFollow) {
  return CreateFileW(Path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                     nullptr);
}

bool Describe(const OwnedHandle& H, FolderId& Id, DWORD& Attributes) {
  BY_HANDLE_FILE_INFORMATION Info;
  if (!GetFileInformationByHandle(H.Get(), &Info)) return false;
  Id = {Info.dwVolumeSerialNumber, Info.nFileIndexHigh, Info.nFileIndexLow};
  Attributes = Info.dwFileAttributes;
  return true;
}

// What the name itself is. Under wine a handle opened on a link, even with
// FILE_FLAG_OPEN_REPARSE_POINT, describes its target; the name's own
// attributes still report the reparse point.
bool NameIsLink(const std::wstring& Path) {
  DWORD A = GetFileAttributesW(Path.c_str());
  return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_REPARSE_POINT);
}

struct HostState {
  bool Ready = false;
  // Folders entered, with their identities, by full path. Entering a folder
  // by name forgets those below its parent: they are of siblings the walk
  // is done with, so the table holds little more than the walk's branch.
  std::map<std::wstring, FolderId> Entered;
  // The initial directory, whose entry stays for the whole run.
  std::wstring Initial;
};

HostState& Host() {
  static HostState State;
  if (!State.Ready) {
    State.Ready = true;
    State.Initial = ProcessDirectory();
    if (HasDrive(State.Initial)) {
      RecordForDrive(State.Initial);
      OwnedHandle H(OpenFolder(State.Initial, false));
      FolderId Id;
      DWORD Attributes;
      if (H.Valid() && Describe(H, Id, Attributes)) State.Entered[State.Initial] = Id;
    }
  }
  return State;
}

// The current directory, read after the first call has recorded the
// initial one.
std::wstring CurrentDirectory() {
  Host();
  return ProcessDirectory();
}

wchar_t CurrentDrive() {
  std::wstring Now = CurrentDirectory();
  return HasDrive(Now) ? Now[0] : L'\0';
}

// Forgets the folders below Parent, but the initial directory.
void ForgetBelow(HostState& State, const std::wstring& Parent) {
  std::wstring Prefix = Parent.back() == L'\\' ? Parent : Parent + L'\\';
  auto It = State.Entered.lower_bound(Prefix);
  while (It != State.Entered.end() && It->first.compare(0, Prefix.size(), Prefix) == 0) {
    if (It->first == State.Initial || It->first == Parent)  // a root is its own prefix
      ++It;
    else
      It = State.Entered.erase(It);
  }
}

// Makes the folder Full, a normalised full path, the current directory of
// its drive, and of the process when MakeCurrent. A folder entered before
// must be the same folder still; one entered the first time may be reached
// through links, as a start folder the user names may be.
int EnterFolder(const std::wstring& Full, bool MakeCurrent) {
  HostState& State = Host();
  if (Full.size() > HostPathLimit) return Fail(ERANGE);
  OwnedHandle H(OpenFolder(Full, false));
  if (!H.Valid()) return FailWithLastError();
  FolderId Id;
  DWORD Attributes = 0;
  if (!Describe(H, Id, Attributes)) return FailWithLastError();
  if (!(Attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ENOTDIR);
  auto Known = State.Entered.find(Full);
  if (Known != State.Entered.end() && !(Known->second == Id))
    return Fail(NameIsLink(Full) ? ENOTDIR : ENOENT);
  if (MakeCurrent) {
    if (!SetCurrentDirectoryW(Full.c_str())) return FailWithLastError();
  }
  RecordForDrive(Full);
  State.Entered[Full] = Id;
  return 0;
}

bool IsAbsolute(std::wstring_view Path) {
  auto Separator = [](wchar_t C) { return C == L'\\' || C == L'/'; };
  return (HasDrive(Path) && Path.size() >= 3 && Separator(Path[2])) ||
         (Path.size() >= 2 && Separator(Path[0]) && Separator(Path[1]));
}

std::wstring Quoted(const std::wstring& Text) {
  return Text.find_first_of(L" \t") == std::wstring::npos ? Text : L"\"" + Text + L"\"";
}

// Path text of the program as the host's: '/' is taken as '\'.
bool HostText(const char* Path, std::wstring& Out) {
  if (!ToWide(Path, Out)) return false;
  std::replace(Out.begin(), Out.end(), L'/', L'\\');
  return true;
}

}  // namespace

namespace platform {

char* GetCwd(char* Buf, int Len) {
  std::wstring Now = CurrentDirectory();
  // A directory without a drive letter (a network share) has no path text.
  if (!HasDrive(Now)) return Fail(ENOENT), nullptr;
  std::string Text;
  if (!ToBytes(Now, Text)) return Fail(EILSEQ), nullptr;
  if (Len < 0 || Text.size() + 1 > static_cast<size_t>(Len)) return Fail(ERANGE), nullptr;
  std::memcpy(Buf, Text.c_str(), Text.size() + 1);
  return Buf;
}

int ChDir(const char* Path) {
  std::wstring Text;
  if (!HostText(Path, Text)) return Fail(EILSEQ);
  if (Text.empty()) return Fail(ENOENT);
  // Network and device paths ("\\server\share", "\\?\...") have no path text.
  if (Text.size() >= 2 && Text[0] == L'\\' && Text[1] == L'\\') return Fail(ENOENT);
  std::wstring Full;
  if (!FullPath(Text, Full)) return FailWithLastError();
  // The path of another drive only becomes that drive's directory.
  return EnterFolder(Full, Full[0] == CurrentDrive());
}

int EnterChild(const char* Name) {
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      std::strpbrk(Name, "/\\:"))
    return Fail(EINVAL);
  HostState& State = Host();
  std::wstring Wide;
  if (!ToWide(Name, Wide)) return Fail(EILSEQ);
  if (!IsReachableName(Wide)) return Fail(ENOENT);
  std::wstring Parent = ProcessDirectory();
  if (!HasDrive(Parent)) return Fail(ENOENT);
  std::wstring Full = Parent + (Parent.back() == L'\\' ? L"" : L"\\") + Wide;
  // Opened by its name in the current directory and held while it is made
  // current, so that it is the folder checked that is entered.
  OwnedHandle H(OpenFolder(Wide, true));
  if (!H.Valid()) return FailWithLastError();
  FolderId Id;
  DWORD Attributes = 0;
  if (!Describe(H, Id, Attributes)) return FailWithLastError();
  if (!(Attributes & FILE_ATTRIBUTE_DIRECTORY) || (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      NameIsLink(Wide))
    return Fail(ENOTDIR);
  // The host cannot make a folder this deep current, so no command could
  // run in it; wine would, and then fail to start one there.
  if (Full.size() > HostPathLimit) return Fail(ERANGE);
  ForgetBelow(State, Parent);
  State.Entered[Full] = Id;
  if (!SetCurrentDirectoryW(Full.c_str())) {
    State.Entered.erase(Full);
    return FailWithLastError();
  }
  RecordForDrive(Full);
  return 0;
}

int ChDrive(int Drive) {
  // Whether the drive exists is what entering its directory tells; the
  // list of logical drives can lag behind drives mapped since it was read.
  if (Drive < 1 || Drive > 26) return Fail(ENODEV);
  wchar_t Letter = static_cast<wchar_t>(L'A' + Drive - 1);
  if (Letter == CurrentDrive()) return 0;
  std::wstring Full;
  wchar_t DriveOnly[] = {Letter, L':', L'\0'};
  if (!FullPath(DriveOnly, Full)) return FailWithLastError();
  return EnterFolder(Full, true);
}

char CurrentDriveLetter() { return static_cast<char>(CurrentDrive()); }

int System(const char* CommandLine) {
  std::wstring Command;
  if (!ToWide(CommandLine, Command)) return Fail(EILSEQ);
  // COMSPEC only as an absolute path: a relative one would be found in the
  // directory being walked. Without it, cmd.exe comes from the system folder.
  std::wstring Program, Argument0;
  wchar_t Comspec[MAX_PATH];
  DWORD Got = GetEnvironmentVariableW(L"COMSPEC", Comspec, MAX_PATH);
  DWORD Attributes = Got > 0 && Got < MAX_PATH && IsAbsolute(Comspec)
                         ? GetFileAttributesW(Comspec)
                         : INVALID_FILE_ATTRIBUTES;
  if (Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Program = Comspec;
    Argument0 = Quoted(Comspec);
  } else {
    wchar_t SystemDir[MAX_PATH];
    UINT Len = GetSystemDirectoryW(SystemDir, MAX_PATH);
    if (Len == 0 || Len >= MAX_PATH) return -1;
    Program = std::wstring(SystemDir) + L"\\cmd.exe";
    Argument0 = L"cmd.exe";
  }
  std::wstring Line = Argument0 + L" /c " + Command;

  std::fflush(stdout);
  STARTUPINFOW Startup{};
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
  if (!CreateProcessW(Program.c_str(), Line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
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
  std::wstring Path;
  if (!HostText(Name, Path) || Path.empty()) return nullptr;
  // Only files of a volume: no network or device paths, no device names,
  // which the host opens wherever they appear in a path.
  if (Path.size() >= 2 && Path[0] == L'\\' && Path[1] == L'\\') return nullptr;
  size_t Last = Path.find_last_of(L"\\:");
  if (IsDeviceName(Last == std::wstring::npos ? Path : Path.substr(Last + 1))) return nullptr;
  // Without backup semantics a directory does not open. A link to a file is
  // followed; what it reaches must still be a file of a disk, and a pipe
  // server reached through one learns no more than who connected.
  HANDLE Opened = CreateFileW(Path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                              nullptr);
  if (Opened == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION Info;
  if (GetFileType(Opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(Opened, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(Opened);
    return nullptr;
  }
  int Fd = _open_osfhandle(reinterpret_cast<intptr_t>(Opened), _O_RDONLY | _O_BINARY);
  if (Fd < 0) {
    CloseHandle(Opened);
    return nullptr;
  }
  // Binary, since the reader drops carriage returns itself and a Ctrl-Z must
  // not end the file early.
  std::FILE* File = _fdopen(Fd, "rb");
  if (!File) _close(Fd);
  return File;
}

bool IsReadableFile(const char* Name) {
  // No file of a volume acts when it is opened, and devices are never opened
  // (see OpenTextFile): opening tells what reading it needs.
  std::FILE* File = OpenTextFile(Name);
  if (!File) return false;
  std::fclose(File);
  return true;
}

}  // namespace platform

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  std::wstring Here = ProcessDirectory();
  WIN32_FIND_DATAW Entry;
  HANDLE Find = FindFirstFileExW(L"*", FindExInfoBasic, &Entry, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (Find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    Find = FindFirstFileW(L"*", &Entry);  // before Windows 7
  if (Find == INVALID_HANDLE_VALUE) {
    DWORD Error = GetLastError();
    return Error == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_FILES : static_cast<APIRET>(Error);
  }
  constexpr DWORD Excluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_REPARSE_POINT;
  std::vector<std::string> Names;
  std::string Bytes;
  do {
    std::wstring_view Name = Entry.cFileName;
    DWORD A = Entry.dwFileAttributes;
    if (!(A & FILE_ATTRIBUTE_DIRECTORY) || (A & Excluded)) continue;
    if (Name == L"." || Name == L".." || !IsReachableName(Name)) continue;
    // The program's texts must hold the name exactly, as one component.
    if (!ToBytes(Name, Bytes) || Bytes.size() >= sizeof Buf->achName ||
        Bytes.find_first_of("\\/:") != std::string::npos)
      continue;
    Names.push_back(Bytes);
  } while (FindNextFileW(Find, &Entry));
  DWORD Error = GetLastError();
  FindClose(Find);
  if (Error != ERROR_NO_MORE_FILES) return static_cast<APIRET>(Error);
  // Two entries with one name (as wine shows host names it cannot decode)
  // cannot be told apart by that name; neither is listed.
  std::sort(Names.begin(), Names.end());
  auto L = platform::NewListing();
  // Every directory but a drive's root has "." and ".."; they come first.
  if (Here.size() > 3) {
    L->Add(".");
    L->Add("..");
  }
  for (size_t I = 0; I < Names.size();) {
    size_t Same = I + 1;
    while (Same < Names.size() && Names[Same] == Names[I]) ++Same;
    if (Same == I + 1) L->Add(Names[I].c_str());
    I = Same;
  }
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
