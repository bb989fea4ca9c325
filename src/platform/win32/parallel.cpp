// Commands in parallel: folders held as tokens, each with the chain above
// it, so that several can wait for their commands at once; the commands
// started by CreateProcessW in their folders, their output through pipes of
// their own, and all news of them, read and ended, taken from one
// completion port.
//
// The process never moves: a command starts in the path of its folder,
// once that path has been found to lead from the drive's root to the very
// folder held, as before a command of a run one at a time. A pipe's end of
// ours is read overlapped, one read out at a time, its packet coming to the
// port; a process's end is told there by a wait of the system's thread pool.
// rand_s, the system's random numbers, for names no other process foresees.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/win32/host.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_tokens.h"

using namespace win32_host;

namespace {

platform::HeldTokens<HostState, Chain, Use> Tokens;

HANDLE Port = nullptr;

// What a packet of the port is about.
constexpr ULONG_PTR ReadKey = 1;  // a read of a pipe is back; its OVERLAPPED is its Reader's
constexpr ULONG_PTR EndKey = 2;   // a process ended; the OVERLAPPED's value is its child's number + 1

// One end of ours of a pipe a command writes to.
struct Reader {
  OVERLAPPED Ov{};
  HANDLE Pipe = INVALID_HANDLE_VALUE;
  int Child = -1;
  int Stream = 1;
  bool Closing = false;  // let go once the read out is back
  char Buf[65536];
};

struct Child {
  HANDLE Process = nullptr;
  HANDLE Wait = nullptr;
  Reader Readers[2];  // standard output, then error (none of its own when joined)
  bool Exited = false;
  int Status = 0;
  int ReadsSinceExit = 0;
  bool InUse = false;
};

// Child N is Children[N]; each stays where it is, since its readers' reads
// point into it until they are back.
std::vector<std::unique_ptr<Child>> Children;

// A pipe holds what its writer wrote before it ended, read in a few pieces;
// whatever it left running that writes on would keep a reader forever.
constexpr int MostPieces = 17;

bool Open(const Reader& R) { return R.Pipe != INVALID_HANDLE_VALUE; }

void Close(Reader& R) {
  if (Open(R)) CloseHandle(R.Pipe);
  R.Pipe = INVALID_HANDLE_VALUE;
  R.Closing = false;
}

// Puts a read out on R; its packet comes to the port whether it is done now
// or later. One that fails at once (the writer gone) sends none: R is done.
void ReadOn(Reader& R) {
  R.Ov = OVERLAPPED{};
  if (!ReadFile(R.Pipe, R.Buf, sizeof R.Buf, nullptr, &R.Ov) && GetLastError() != ERROR_IO_PENDING) Close(R);
}

// A read of R is back.
void ReadBack(Reader& R, std::vector<platform::ChildNews>& News) {
  DWORD Got = 0;
  bool Read = GetOverlappedResult(R.Pipe, &R.Ov, &Got, FALSE);
  if (Got > 0) {
    platform::ChildNews Bytes;
    Bytes.Child = R.Child;
    Bytes.Stream = R.Stream;
    Bytes.Bytes.assign(R.Buf, Got);
    News.push_back(std::move(Bytes));
  }
  Child& C = *Children[static_cast<size_t>(R.Child)];
  if (C.Exited && ++C.ReadsSinceExit >= MostPieces) R.Closing = true;
  if (!Read || R.Closing) Close(R);
  else ReadOn(R);
}

VOID CALLBACK OnEnded(PVOID Number, BOOLEAN) {
  PostQueuedCompletionStatus(Port, 0, EndKey, static_cast<LPOVERLAPPED>(Number));
}

// A name no other process of the machine can foresee, so that none makes
// the pipe before us; a named pipe would take the first client that comes.
void PipeName(wchar_t (&Name)[80]) {
  static unsigned long Serial = 0;
  unsigned int Random[2] = {0, 0};
  for (unsigned int& R : Random) rand_s(&R);
  std::swprintf(Name, 80, L"\\\\.\\pipe\\ramble-%lu-%lu-%08x%08x", GetCurrentProcessId(), ++Serial, Random[0],
                Random[1]);
}

// A pipe for one stream of a command: our end read overlapped through the
// port, the command's end inheritable and made only for it. The pipe takes
// one client, and the one that came must be this process. A name another
// process took before us, or a pipe it came to first, is tried again under
// another name.
int MakePipe(Reader& R, HANDLE& Theirs) {
  int Error = EACCES;
  for (int Try = 0; Try < 8 && Error == EACCES; ++Try) {
    wchar_t Name[80];
    PipeName(Name);
    R.Pipe = CreateNamedPipeW(Name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                              65536, 0, nullptr);
    if (!Open(R)) {
      DWORD Why = GetLastError();
      if (Why == ERROR_ACCESS_DENIED || Why == ERROR_PIPE_BUSY) continue;
      return ErrnoFromWin32(Why);
    }
    SECURITY_ATTRIBUTES Inherited{sizeof Inherited, nullptr, TRUE};
    Theirs = CreateFileW(Name, GENERIC_WRITE, 0, &Inherited, OPEN_EXISTING, 0, nullptr);
    DWORD Why = Theirs == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    ULONG Client = 0;
    if (Why == ERROR_PIPE_BUSY || (!Why && (!GetNamedPipeClientProcessId(R.Pipe, &Client) ||
                                            Client != GetCurrentProcessId())))
      Error = EACCES;
    else if (Why)
      Error = ErrnoFromWin32(Why);
    else if (!CreateIoCompletionPort(R.Pipe, Port, ReadKey, 0))
      Error = ErrnoFromWin32(GetLastError());
    else
      Error = 0;
    if (Error) {
      if (Theirs != INVALID_HANDLE_VALUE) CloseHandle(Theirs);
      Theirs = INVALID_HANDLE_VALUE;
      Close(R);
    }
  }
  return Error;
}

// The commands' standard input, the null device, opened once for them all.
HANDLE NullDevice() {
  static HANDLE Null = INVALID_HANDLE_VALUE;
  if (Null == INVALID_HANDLE_VALUE) {
    SECURITY_ATTRIBUTES Inherited{sizeof Inherited, nullptr, TRUE};
    Null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherited, OPEN_EXISTING,
                       0, nullptr);
  }
  return Null;
}

// Starts Line by Program in the folder Start with the standard handles
// Std, and only those inherited where the host lets a start say so (other
// handles of ours are made inheritable only for the command they are for).
bool Create(const std::wstring& Program, std::wstring& Line, const std::wstring& Start, HANDLE Std[3],
            PROCESS_INFORMATION& Process) {
  STARTUPINFOEXW Startup{};
  Startup.StartupInfo.cb = sizeof Startup;
  Startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  Startup.StartupInfo.hStdInput = Std[0];
  Startup.StartupInfo.hStdOutput = Std[1];
  Startup.StartupInfo.hStdError = Std[2];
  HANDLE List[3] = {Std[0], Std[1], Std[2]};
  DWORD Count = Std[2] == Std[1] ? 2 : 3;
  SIZE_T Size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &Size);
  std::vector<char> Space(Size);
  auto* Attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(Space.data());
  bool Listed = Size > 0 && InitializeProcThreadAttributeList(Attributes, 1, 0, &Size);
  if (Listed && !UpdateProcThreadAttribute(Attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, List,
                                           Count * sizeof(HANDLE), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(Attributes);
    Listed = false;
  }
  Startup.lpAttributeList = Listed ? Attributes : nullptr;
  BOOL Started = CreateProcessW(Program.c_str(), Line.data(), nullptr, nullptr, TRUE,
                                Listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, Start.c_str(),
                                &Startup.StartupInfo, &Process);
  DWORD Error = GetLastError();
  if (Listed) DeleteProcThreadAttributeList(Attributes);
  SetLastError(Error);
  return Started;
}

// The slot of a new child: one whose last child is over, or a new one.
int NewChild() {
  for (size_t I = 0; I < Children.size(); ++I)
    if (!Children[I]->InUse) return static_cast<int>(I);
  Children.push_back(std::make_unique<Child>());
  return static_cast<int>(Children.size() - 1);
}

}  // namespace

namespace platform {

int Processors() {
  DWORD_PTR Process = 0, System = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) || !Process) return 1;
  int Count = 0;
  for (; Process; Process &= Process - 1) ++Count;
  return Count;
}

int HoldCurrent() { return Tokens.HoldCurrent(Host()); }

int MakeCurrent(int N, bool Recheck) { return Tokens.MakeCurrent(Host(), N, Recheck); }

void Release(int N) { Tokens.Release(N); }

int StartCommand(int N, const char* CommandLine, bool Joined, bool& FolderGone) {
  HostState& State = Host();
  FolderGone = false;
  auto* T = Tokens.Of(N);
  if (!T) return Fail(EINVAL);
  std::wstring Command;
  if (!ToWide(CommandLine, Command)) return Fail(EILSEQ);
  // Commands run meanwhile, so what was found of any name before is stale.
  ++State.Commands;
  Drive& D = State.Drives[T->Drive];
  Folder* F = Take(State, D, T->Way, T->Way.Deepest(), Use::Look);
  if (!F) {
    FolderGone = true;
    return -1;
  }
  std::wstring Text = T->Way.PathOf(T->Way.Deepest()), Start, Program, Line;
  if (int Error = StartPath(Text, *F, Start, FolderGone)) return Fail(Error);
  if (int Error = Interpreter(Command, Program, Line)) return Fail(Error);
  if (!Port && !(Port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)))
    return FailWithLastError();
  HANDLE Null = NullDevice();
  if (Null == INVALID_HANDLE_VALUE) return FailWithLastError();

  int Number = NewChild();
  Child& C = *Children[static_cast<size_t>(Number)];
  HANDLE Theirs[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  int Error = 0;
  for (int S = 0; S < (Joined ? 1 : 2) && !Error; ++S) {
    C.Readers[S].Child = Number;
    C.Readers[S].Stream = S + 1;
    Error = MakePipe(C.Readers[S], Theirs[S]);
  }
  HANDLE Std[3] = {Null, Theirs[0], Joined ? Theirs[0] : Theirs[1]};
  PROCESS_INFORMATION Process{};
  if (!Error) {
    // The command's drive is current for it, in its folder; the others as the walk left them.
    RecordDrives(State);
    wchar_t Variable[] = {L'=', static_cast<wchar_t>(L'A' + T->Drive), L':', L'\0'};
    SetEnvironmentVariableW(Variable, Text.c_str());
    if (!Create(Program, Line, Start, Std, Process)) Error = ErrnoFromWin32(GetLastError());
  }
  for (HANDLE H : Theirs)
    if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
  if (!Error && !RegisterWaitForSingleObject(&C.Wait, Process.hProcess, OnEnded,
                                             reinterpret_cast<PVOID>(static_cast<intptr_t>(Number) + 1),
                                             INFINITE, WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
    Error = ErrnoFromWin32(GetLastError());
    TerminateProcess(Process.hProcess, 99);
    WaitForSingleObject(Process.hProcess, INFINITE);
  }
  if (Process.hThread) CloseHandle(Process.hThread);
  if (Error) {
    if (Process.hProcess) CloseHandle(Process.hProcess);
    for (Reader& R : C.Readers) Close(R);
    return Fail(Error);
  }
  C.InUse = true;
  C.Process = Process.hProcess;
  C.Exited = false;
  C.ReadsSinceExit = 0;
  for (Reader& R : C.Readers)
    if (Open(R)) ReadOn(R);
  return Number;
}

void WaitForChildren(int TimeoutMs, std::vector<ChildNews>& News) {
  if (!Port) return;
  OVERLAPPED_ENTRY Entries[64];
  ULONG Got = 0;
  // Ctrl-C is told to the program on a thread of its own, which cannot
  // wake this one: a long wait is taken in pieces.
  DWORD Wait = TimeoutMs < 0 || TimeoutMs > 100 ? 100 : static_cast<DWORD>(TimeoutMs);
  while (GetQueuedCompletionStatusEx(Port, Entries, 64, &Got, Wait, FALSE)) {
    for (ULONG I = 0; I < Got; ++I) {
      if (Entries[I].lpCompletionKey == EndKey) {
        auto Number = reinterpret_cast<intptr_t>(Entries[I].lpOverlapped) - 1;
        Children[static_cast<size_t>(Number)]->Exited = true;
      } else if (Entries[I].lpCompletionKey == ReadKey) {
        ReadBack(*CONTAINING_RECORD(Entries[I].lpOverlapped, Reader, Ov), News);
      }
    }
    if (Got < 64) break;
    Wait = 0;
  }
  HostState& State = Host();
  for (size_t I = 0; I < Children.size(); ++I) {
    Child& C = *Children[I];
    if (!C.InUse || !C.Exited) continue;
    bool Reading = false;
    for (Reader& R : C.Readers) {
      if (!Open(R)) continue;
      Reading = true;
      // Its writer still there though the command ended, with nothing
      // more written: whatever the command left running holds the pipe,
      // and is not waited for.
      DWORD Ready = 0;
      if (!R.Closing && PeekNamedPipe(R.Pipe, nullptr, 0, nullptr, &Ready, nullptr) && Ready == 0) {
        R.Closing = true;
        CancelIoEx(R.Pipe, &R.Ov);
      }
    }
    if (Reading) continue;
    // All it wrote has been told.
    UnregisterWaitEx(C.Wait, INVALID_HANDLE_VALUE);
    ChildNews End;
    End.Child = static_cast<int>(I);
    End.Ended = true;
    End.Status = StatusOf(C.Process);
    News.push_back(std::move(End));
    CloseHandle(C.Process);
    C.Process = C.Wait = nullptr;
    C.InUse = false;
    ++State.Commands;
  }
}

size_t WriteAsIs(std::FILE* File, const char* Data, size_t Len) {
  // The command wrote its line ends as it meant them.
  std::fflush(File);
  int Fd = _fileno(File), Was = _setmode(Fd, _O_BINARY);
  size_t Wrote = std::fwrite(Data, 1, Len, File);
  std::fflush(File);
  if (Was != -1) _setmode(Fd, Was);
  return Wrote;
}

std::FILE* TemporaryFile() {
  // TMP, else TEMP, else the user's folder: the host's choice.
  wchar_t Dir[MAX_PATH + 1], Name[MAX_PATH];
  DWORD Len = GetTempPathW(MAX_PATH + 1, Dir);
  if (Len == 0 || Len > MAX_PATH) return Fail(ENOENT), nullptr;
  if (!GetTempFileNameW(Dir, L"rmb", 0, Name)) return FailWithLastError(), nullptr;
  HANDLE H = CreateFileW(Name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    int Error = ErrnoFromWin32(GetLastError());
    DeleteFileW(Name);
    return Fail(Error), nullptr;
  }
  return StreamOf(H, _O_RDWR | _O_BINARY, "w+b");
}

void EndAsInterrupted() {
  std::fflush(nullptr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

int ErrorTerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO Info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &Info)) return 0;
  int Width = Info.srWindow.Right - Info.srWindow.Left + 1;
  return Width > 0 ? Width : 80;
}

// Blanks to the last column but one, which a console takes without
// wrapping, whatever its version and mode.
std::string LineEraser(int Width) {
  return "\r" + std::string(static_cast<size_t>(Width > 1 ? Width - 1 : 0), ' ') + "\r";
}

}  // namespace platform
