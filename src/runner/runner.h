// The commands of a parallel run: started in their folders, their output
// held, each command's whole, until the walk's order comes to it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace runner {

// A stream of a piece of a command's own bytes, Stream | AsIs, written as
// they came; the walk's own lines are text, written as the host writes
// text (on Windows, each line feed a carriage return and a line feed).
constexpr int AsIs = 4;

// What one folder writes, held until its turn: the bytes of its command and
// the walk's own lines about it, each piece with the stream it goes to (1 or
// 2, with AsIs for the command's), in the order written. Held in memory up to HeldInMemory bytes, and
// while all the output held stays within the budget SetJobs gives; beyond,
// in an unlinked temporary file.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Add(int Stream, const char* Data, size_t Len);
  void Add(int Stream, const std::string& Text) { Add(Stream, Text.data(), Text.size()); }
  // Writes all it holds, then whatever is added from now on, as it comes.
  void Flow();
  bool Flowing() const { return Live; }

 private:
  void Spill();
  void Forget();
  std::string Mem;
  std::FILE* File = nullptr;
  bool Live = false;
  void Unspill();
  void Recount();
  size_t Counted = 0;   // what this one adds to the memory all hold
  size_t Kept = 0;      // the bytes of the whole pieces in File
  bool NoRoom = false;  // no file could take it: held in memory
};

constexpr size_t HeldInMemory = 256 * 1024;

// A command of one folder.
struct Job {
  Output Out;
  bool Running = false;
  bool Ended = false;
  int Status = 0;
  int StartError = 0;  // Ended without starting, for this errno
  int Child = -1;
};

// How many commands may run at once, which sets the memory all held output
// may take: HeldInMemory for each.
void SetJobs(long Jobs);

// Starts Line in the folder of Token (see platform::StartCommand), its
// standard error joined to its output under -o. False with errno set, and
// FolderGone as StartCommand sets it. A command found later not to have
// started ends with StartError set.
bool Start(Job& J, int Token, const char* Line, bool& FolderGone);

// Waits at most TimeoutMs for output or ends of the commands running, and
// takes what came: held, or written where the job flows. Returns early on
// a signal.
void Wait(int TimeoutMs);

// How many commands are running.
int Running();

// How many outputs are held in temporary files.
long FilesHeld();

// Writes Len bytes of Data to standard output (Stream 1) or error (2), with
// the progress line out of the way first.
void Write(int Stream, const char* Data, size_t Len);

}  // namespace runner
