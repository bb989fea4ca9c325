#include "runner/runner.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "invocation/settings.h"
#include "platform/platform.h"
#include "runner/progress.h"

namespace runner {

namespace {

// The bytes every Output holds in memory now, and the most they may.
size_t InMemory = 0;
size_t Budget = HeldInMemory;

// The jobs running, by the host's number of their child.
std::vector<Job*> ByChild;
int RunningCount = 0;
long Files = 0;

// A piece as held: its stream, its length, its bytes.
constexpr size_t PieceHead = 5;

void PutHead(char* Head, int Stream, size_t Len) {
  Head[0] = static_cast<char>(Stream);
  uint32_t L = static_cast<uint32_t>(Len);
  std::memcpy(Head + 1, &L, sizeof L);
}

}  // namespace

void Write(int Stream, const char* Data, size_t Len) {
  progress::Clear();
  bool Raw = Stream & AsIs;
  std::FILE* To = (Stream & ~AsIs) == 1 ? stdout : stderr;
  // Our standard output may be the same file as standard error: what was
  // written there first comes first.
  if (To == stderr) NoteOutput(std::fflush(stdout));
  size_t Wrote = Raw ? platform::WriteAsIs(To, Data, Len) : std::fwrite(Data, 1, Len, To);
  if (To == stdout) NoteOutput(Wrote == Len ? 0 : -1);
}

Output::~Output() { Forget(); }

// Keeps InMemory to what every Output's memory holds now.
void Output::Recount() {
  size_t Now = Mem.size() ? Mem.capacity() : 0;
  InMemory = InMemory - Counted + Now;
  Counted = Now;
}

void Output::Forget() {
  std::string().swap(Mem);
  Recount();
  if (File) {
    std::fclose(File);
    --Files;
  }
  File = nullptr;
  Kept = 0;
}

// Says once that held output stays in memory, for the reason in errno.
void SayNoRoom() {
  static bool Said = false;
  if (Said) return;
  Said = true;
  int Error = errno;
  progress::Clear();
  std::fprintf(stderr, "ramble: no room for held output: %s; held in memory\n",
               std::strerror(Error));
}

void Output::Spill() {
  if (NoRoom) return;
  File = platform::TemporaryFile();
  // Unbuffered, so that a write that fails leaves whole pieces before it.
  if (File) std::setvbuf(File, nullptr, _IONBF, 0);
  if (File && std::fwrite(Mem.data(), 1, Mem.size(), File) != Mem.size()) {
    std::fclose(File);
    File = nullptr;
  }
  if (!File) {
    // Lost, the output would be a lie: it stays in memory.
    SayNoRoom();
    NoRoom = true;
    return;
  }
  ++Files;
  Kept = Mem.size();
  std::string().swap(Mem);
  Recount();
}

// The file can take no more: what it holds comes back into memory, where
// the rest goes too.
void Output::Unspill() {
  int Error = errno;
  std::string Back(Kept, '\0');
  std::rewind(File);
  size_t Got = std::fread(Back.data(), 1, Kept, File);
  Back.resize(Got);
  std::fclose(File);
  File = nullptr;
  --Files;
  NoRoom = true;
  Mem = std::move(Back);
  Recount();
  errno = Error;
  SayNoRoom();
}

void Output::Add(int Stream, const char* Data, size_t Len) {
  // A piece longer than a length can say goes in parts.
  while (Len > UINT32_MAX) {
    Add(Stream, Data, UINT32_MAX);
    Data += UINT32_MAX;
    Len -= UINT32_MAX;
  }
  if (Live) {
    Write(Stream, Data, Len);
    if ((Stream & ~AsIs) == 1) NoteOutput(std::fflush(stdout));
    return;
  }
  char Head[PieceHead];
  PutHead(Head, Stream, Len);
  if (!File && (Mem.size() + PieceHead + Len > HeldInMemory ||
                InMemory + PieceHead + Len > Budget))
    Spill();
  if (File) {
    if (std::fwrite(Head, 1, PieceHead, File) == PieceHead &&
        std::fwrite(Data, 1, Len, File) == Len) {
      Kept += PieceHead + Len;
      return;
    }
    Unspill();
  }
  Mem.append(Head, PieceHead);
  Mem.append(Data, Len);
  Recount();
}

void Output::Flow() {
  if (Live) return;
  Live = true;
  if (File) {
    std::rewind(File);
    std::vector<char> Buf(65536);
    char Head[PieceHead];
    while (std::fread(Head, 1, PieceHead, File) == PieceHead) {
      uint32_t Len = 0;
      std::memcpy(&Len, Head + 1, sizeof Len);
      while (Len > 0) {
        size_t Part = std::min<size_t>(Len, Buf.size());
        if (std::fread(Buf.data(), 1, Part, File) != Part) break;
        Write(Head[0], Buf.data(), Part);
        Len -= static_cast<uint32_t>(Part);
      }
      if (Len > 0) break;
    }
  }
  for (size_t At = 0; At + PieceHead <= Mem.size();) {
    uint32_t Len = 0;
    std::memcpy(&Len, Mem.data() + At + 1, sizeof Len);
    Write(Mem[At], Mem.data() + At + PieceHead, Len);
    At += PieceHead + Len;
  }
  NoteOutput(std::fflush(stdout));
  Forget();
}

void SetJobs(long Jobs) { Budget = HeldInMemory * static_cast<size_t>(Jobs); }

bool Start(Job& J, int Token, const char* Line, bool& FolderGone) {
  int Child = platform::StartCommand(Token, Line, Settings.DupOutput != 0, FolderGone);
  if (Child < 0) return false;
  if (ByChild.size() <= static_cast<size_t>(Child)) ByChild.resize(static_cast<size_t>(Child) + 1);
  ByChild[static_cast<size_t>(Child)] = &J;
  J.Child = Child;
  J.Running = true;
  ++RunningCount;
  return true;
}

void Wait(int TimeoutMs) {
  std::vector<platform::ChildNews> News;
  platform::WaitForChildren(TimeoutMs, News);
  for (platform::ChildNews& N : News) {
    Job* J = ByChild[static_cast<size_t>(N.Child)];
    if (!N.Ended) {
      J->Out.Add(N.Stream | AsIs, N.Bytes);
      continue;
    }
    J->Running = false;
    J->Ended = true;
    J->Status = N.Status;
    J->StartError = N.StartError;
    ByChild[static_cast<size_t>(N.Child)] = nullptr;
    --RunningCount;
  }
}

int Running() { return RunningCount; }

long FilesHeld() { return Files; }

}  // namespace runner
