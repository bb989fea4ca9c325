// The command interpreter: the program COMSPEC names when that is an absolute
// path to a file, else cmd.exe from the system folder, run with "/c" and the
// line, each command to its end.
//
// A command starts in its folder by the path the walk shows for it, on the
// walk's own drive, once that path is found to lead to the very folder held;
// else by the path the host has for the held folder now. The current
// directory of every other drive goes to it in the "=X:" variables of the
// environment, as cmd.exe keeps them. A folder deeper than
// a current directory can be (MAX_PATH - 2 characters) is no place a command
// can start in.
#include "platform/win32/host.h"

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace win32_host {
namespace {

constexpr size_t HostPathLimit = MAX_PATH - 2;

bool IsAbsolute(std::wstring_view Path) {
  auto Separator = [](wchar_t C) { return C == L'\\' || C == L'/'; };
  return (Path.size() >= 3 && Path[1] == L':' && DriveIndexOf(Path[0]) >= 0 && Separator(Path[2])) ||
         (Path.size() >= 2 && Separator(Path[0]) && Separator(Path[1]));
}

std::wstring Quoted(const std::wstring& Text) {
  return Text.find_first_of(L" \t") == std::wstring::npos ? Text : L"\"" + Text + L"\"";
}

// Whether Path leads to the very folder F.
bool LeadsTo(const std::wstring& Path, const Folder& F) {
  HANDLE H = CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  FolderId Id;
  bool Same = IdOf(H, Id) && Id == F.Id;
  CloseHandle(H);
  return Same;
}

}  // namespace

// The path a command starts in: the folder's own text, on the drive the walk
// is on and shown by -v, %d and %p, once it is found to lead to the held
// folder; else the path the host has for the folder now, which may be of
// another drive (one mapped onto the same place, a subst drive's backing one)
// or a network path, once that is found to lead to it. Windows keeps a held
// folder where it is; wine does not, and may give a path it had before,
// which leads elsewhere now: where neither leads to the folder, Gone is set
// and no command may start there.
int StartPath(const std::wstring& Text, const Folder& Here, std::wstring& Start, bool& Gone) {
  Gone = false;
  if (Text.size() <= HostPathLimit && LeadsTo(Text, Here)) {
    Start = Text;
    return 0;
  }
  Start = FinalPath(Here);
  if (Start.empty()) return errno;
  if (Start.size() > HostPathLimit) return ENAMETOOLONG;
  if (LeadsTo(Start, Here)) return 0;
  Gone = true;
  return ENOENT;
}

int Interpreter(const std::wstring& Command, std::wstring& Program, std::wstring& Line) {
  // COMSPEC only as an absolute path: a relative one would be found in the
  // directory being walked. Without it, cmd.exe comes from the system folder.
  std::wstring Argument0;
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
    if (Len == 0 || Len >= MAX_PATH) return ENOENT;
    Program = std::wstring(SystemDir) + L"\\cmd.exe";
    Argument0 = L"cmd.exe";
  }
  Line = Argument0 + L" /c " + Command;
  return 0;
}

int StatusOf(HANDLE Process) {
  DWORD Code = 0;
  if (!GetExitCodeProcess(Process, &Code)) return 99;
  // Codes from 0xC0000000 up are exceptions that ended the interpreter.
  return Code >= 0xC0000000u ? 99 : static_cast<int>(Code);
}

// Records the current directory of each drive used, as the program shows it.
void RecordDrives(HostState& State) {
  for (int I = 0; I < 26; ++I) {
    Drive& D = State.Drives[I];
    if (D.Trail.Empty()) continue;
    wchar_t Variable[] = {L'=', static_cast<wchar_t>(L'A' + I), L':', L'\0'};
    SetEnvironmentVariableW(Variable, CurrentChain(State, D).PathOf(D.Depth).c_str());
  }
}

}  // namespace win32_host

using namespace win32_host;

namespace platform {

int System(const char* CommandLine) {
  HostState& State = Host();
  std::wstring Command;
  if (!ToWide(CommandLine, Command)) return Fail(EILSEQ);
  Folder* Here = CurrentFolder(State);
  if (!Here) return -1;
  Drive& D = State.Drives[State.Current];
  std::wstring Text = CurrentChain(State, D).PathOf(D.Depth), Start;
  bool Gone = false;
  if (int Error = StartPath(Text, *Here, Start, Gone)) {
    if (!Gone) return Fail(Error);
    std::string Shown;
    ToBytes(Text, Shown);
    errno = ENOENT;
    std::perror(Shown.c_str());
    std::exit(1);
  }
  std::wstring Program, Line;
  if (int Error = Interpreter(Command, Program, Line)) return Fail(Error);
  RecordDrives(State);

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
  BOOL Started = CreateProcessW(Program.c_str(), Line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                Start.c_str(), &Startup, &Process);
  ++State.Commands;
  if (!Started) return FailWithLastError();
  CloseHandle(Process.hThread);
  WaitForSingleObject(Process.hProcess, INFINITE);
  int Status = StatusOf(Process.hProcess);
  CloseHandle(Process.hProcess);
  return Status;
}

void JoinStdErrToStdOut() {
  _dup2(1, 2);
  SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace platform
