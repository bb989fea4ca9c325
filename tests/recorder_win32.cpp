// The tests' command interpreter on Windows: appends the folder it runs in
// and the command line it got to the file named by RAMBLE_TEST_LOG, as two
// NUL-terminated texts, then runs the command line with cmd.exe.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
  // The interpreter gets one command line; what follows "/c " is the command.
  const char* Line = GetCommandLineA();
  const char* Marker = std::strstr(Line, " /c ");
  std::string Command = Marker ? Marker + 4 : "(bad arguments)";
  char Cwd[4096] = "?";
  if (!GetCurrentDirectoryA(sizeof Cwd, Cwd)) std::strcpy(Cwd, "?");
  if (const char* Log = std::getenv("RAMBLE_TEST_LOG")) {
    if (std::FILE* F = std::fopen(Log, "ab")) {
      std::fwrite(Cwd, 1, std::strlen(Cwd) + 1, F);
      std::fwrite(Command.c_str(), 1, Command.size() + 1, F);
      std::fclose(F);
    }
  }
  if (!Marker) return 2;
  char SystemDir[MAX_PATH];
  UINT Len = GetSystemDirectoryA(SystemDir, MAX_PATH);
  if (Len == 0 || Len >= MAX_PATH) return 127;
  std::string Program = std::string(SystemDir) + "\\cmd.exe";
  std::string Run = "cmd.exe /c " + Command;
  STARTUPINFOA Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  if (!CreateProcessA(Program.c_str(), Run.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &Startup, &Process))
    return 127;
  CloseHandle(Process.hThread);
  WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD Code = 0;
  GetExitCodeProcess(Process.hProcess, &Code);
  CloseHandle(Process.hProcess);
  return static_cast<int>(Code);
}
