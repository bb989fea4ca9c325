// What the commands of the parallel cases under wine do, where cmd.exe has
// no way to wait:
//   jobs_aid meet DIR N   leaves a mark in DIR and waits until N marks are
//                         there: 0 once they are, 3 after 30 seconds alone
//   jobs_aid wait FILE    waits until FILE is there: 0, or 3 after 30 seconds
//   jobs_aid touch FILE   makes FILE
//   jobs_aid print N      writes N lines "line 00000001" .. on standard output
//   jobs_aid linger FILE  waits as wait does, then writes "late"
//   jobs_aid squat FILE   takes, before ramble can, the names of the next
//                         pipes ramble would make as it made the first ones,
//                         makes FILE, and holds them until ramble ends
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int Waits = 3000;  // of 10 ms

bool Exists(const std::wstring& Path) { return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int Marks(const std::wstring& Dir) {
  WIN32_FIND_DATAW Found;
  HANDLE Find = FindFirstFileW((Dir + L"\\*.mark").c_str(), &Found);
  if (Find == INVALID_HANDLE_VALUE) return 0;
  int Count = 0;
  do ++Count;
  while (FindNextFileW(Find, &Found));
  FindClose(Find);
  return Count;
}

bool Touch(const std::wstring& Path) {
  HANDLE H = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  CloseHandle(H);
  return true;
}

// The ramble.exe processes of the prefix. The line of parents is no way to
// the one this runs under: a process started by "start /b" has for parent
// start.exe, which is gone.
std::vector<DWORD> Rambles() {
  std::vector<DWORD> Found;
  HANDLE Snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (Snap == INVALID_HANDLE_VALUE) return Found;
  PROCESSENTRY32W Entry{};
  Entry.dwSize = sizeof Entry;
  for (BOOL More = Process32FirstW(Snap, &Entry); More; More = Process32NextW(Snap, &Entry))
    if (_wcsicmp(Entry.szExeFile, L"ramble.exe") == 0) Found.push_back(Entry.th32ProcessID);
  CloseHandle(Snap);
  return Found;
}

}  // namespace

int wmain(int Argc, wchar_t** Argv) {
  if (Argc < 3) return 2;
  std::wstring What = Argv[1], Arg = Argv[2];
  if (What == L"meet" && Argc == 4) {
    if (!Touch(Arg + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".mark")) return 2;
    long Want = std::wcstol(Argv[3], nullptr, 10);
    for (int I = 0; I < Waits; ++I, Sleep(10))
      if (Marks(Arg) >= Want) return 0;
    return 3;
  }
  if (What == L"wait" || What == L"linger") {
    int Waited = 0;
    while (Waited < Waits && !Exists(Arg)) Sleep(10), ++Waited;
    if (What == L"linger") std::printf("late\n");
    return Waited < Waits ? 0 : 3;
  }
  if (What == L"squat") {
    std::vector<HANDLE> Held;
    for (DWORD Id : Rambles()) {
      if (HANDLE Process = OpenProcess(SYNCHRONIZE, FALSE, Id)) Held.push_back(Process);
      for (int I = 1; I <= 1000; ++I) {
        wchar_t Name[64];
        std::swprintf(Name, 64, L"\\\\.\\pipe\\ramble-%lu-%d", Id, I);
        CreateNamedPipeW(Name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
      }
    }
    if (Held.empty() || !Touch(Arg)) return 2;
    WaitForMultipleObjects(static_cast<DWORD>(Held.size()), Held.data(), TRUE, 60000);
    return 0;
  }
  if (What == L"touch") return Touch(Arg) ? 0 : 2;
  if (What == L"print") {
    long Lines = std::wcstol(Arg.c_str(), nullptr, 10);
    for (long I = 1; I <= Lines; ++I) std::printf("line %08ld\n", I);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  return 2;
}
