// The tests' command interpreter on Windows: appends the folder it runs in
// and the command line it got to the file named by RAMBLE_TEST_LOG, as two
// NUL-terminated UTF-8 texts, then runs the command line with cmd.exe.
// RAMBLE_TEST_PAUSE_AT works as in recorder.cpp.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Converts in two passes, the first only to learn the size. The length is passed explicitly, so no
// terminator is counted or written; a length of 0 would be an error, hence the early return.
std::string Utf8(const std::wstring& Text) {
  if (Text.empty()) return {};
  int Len = static_cast<int>(Text.size());
  int Needed = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Len, nullptr, 0, nullptr, nullptr);
  std::string Out(static_cast<size_t>(Needed > 0 ? Needed : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), Len, Out.data(), Needed, nullptr, nullptr);
  return Out;
}

// Gives an empty text when the variable is unset, empty or too long for the buffer; in the last
// case the call returns the size needed, not a length.
std::wstring Variable(const wchar_t* Name) {
  wchar_t Value[32768];
  DWORD Got = GetEnvironmentVariableW(Name, Value, 32768);
  return Got > 0 && Got < 32768 ? Value : L"";
}

// Must run after this run's own record is written, because that record counts towards N.
void PauseIfAsked(const std::wstring& Log) {
  std::wstring At = Variable(L"RAMBLE_TEST_PAUSE_AT");
  if (Log.empty() || At.empty()) return;
  long Records = 0;
  if (std::FILE* F = _wfopen(Log.c_str(), L"rb")) {
    // UTF-8 text has no zero bytes of its own, so each one ends a text, and two make a record.
    for (int C; (C = std::fgetc(F)) != EOF;) Records += C == 0;
    std::fclose(F);
  }
  if (Records / 2 != std::wcstol(At.c_str(), nullptr, 10)) return;
  if (std::FILE* Paused = _wfopen((Log + L".paused").c_str(), L"wb")) std::fclose(Paused);
  std::wstring Go = Log + L".go";
  // At most 6000 waits of 10 ms, about a minute, so a test that never answers cannot hang the run.
  for (int Waited = 0; Waited < 6000 && GetFileAttributesW(Go.c_str()) == INVALID_FILE_ATTRIBUTES;
       ++Waited)
    Sleep(10);
}

}  // namespace

int main() {
  // The interpreter gets one command line; what follows "/c " is the command.
  std::wstring Line = GetCommandLineW();
  // The raw line is searched so that the command keeps its quotes as they were passed; 4 is the
  // length of the marker with both blanks.
  size_t Marker = Line.find(L" /c ");
  std::wstring Command = Marker == std::wstring::npos ? L"" : Line.substr(Marker + 4);
  std::wstring Cwd(32768, L'\0');
  DWORD Got = GetCurrentDirectoryW(32768, Cwd.data());
  Cwd.resize(Got > 0 && Got < 32768 ? Got : 0);
  std::string Dir = Cwd.empty() ? "?" : Utf8(Cwd);
  std::string Text = Marker == std::wstring::npos ? "(bad arguments)" : Utf8(Command);
  std::wstring Log = Variable(L"RAMBLE_TEST_LOG");
  if (!Log.empty()) {
    if (std::FILE* F = _wfopen(Log.c_str(), L"ab")) {
      // The extra byte is the terminator, which separates the texts in the log.
      std::fwrite(Dir.c_str(), 1, Dir.size() + 1, F);
      std::fwrite(Text.c_str(), 1, Text.size() + 1, F);
      std::fclose(F);
    }
  }
  // Comes after the logging, so a call with bad arguments still leaves a record.
  if (Marker == std::wstring::npos) return 2;
  wchar_t SystemDir[MAX_PATH];
  UINT Len = GetSystemDirectoryW(SystemDir, MAX_PATH);
  if (Len == 0 || Len >= MAX_PATH) return 127;
  // A full path keeps CreateProcessW from searching the current folder or PATH for the program.
  std::wstring Program = std::wstring(SystemDir) + L"\\cmd.exe";
  std::wstring Run = L"cmd.exe /c " + Command;
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  // The command line must be a writable buffer, as CreateProcessW may change it. Handles are
  // inherited so that the command's output goes where this program's does.
  if (!CreateProcessW(Program.c_str(), Run.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &Startup, &Process))
    return 127;
  CloseHandle(Process.hThread);
  WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD Code = 0;
  GetExitCodeProcess(Process.hProcess, &Code);
  CloseHandle(Process.hProcess);
  // The command has ended by now but this process has not, so whoever waits for it waits through
  // the pause too.
  PauseIfAsked(Log);
  return static_cast<int>(Code);
}
