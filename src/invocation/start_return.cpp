#include "invocation/start_return.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "command/run_in_dir.h"
#include "invocation/options.h"
#include "invocation/settings.h"
#include "invocation/usage.h"
#include "platform/platform.h"
#include "runner/progress.h"
#include "walk/parallel_walk.h"
#include "walk/walk_dir.h"

namespace {

char DriveLetterOf(const char* Path) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(Path[0])));
}

// Memory given back when an allocation fails, so that the way out can still
// change back to the initial directory.
char* Reserve = nullptr;

[[noreturn]] void OutOfMemory() {
  static bool Leaving = false;
  delete[] Reserve;
  Reserve = nullptr;
  if (!Leaving) {
    Leaving = true;
    std::fputs("Out of memory; aborting ramble\n", stderr);
    if (Settings.InitDir[0]) platform::ChDir(Settings.InitDir);
  }
  std::exit(1);
}

// A normal end whose output was lost is a failure: whatever reads it would
// take what it got for the whole.
int OutputStatus() {
  NoteOutput(std::fflush(stdout));
  if (!Settings.OutputError && !std::ferror(stdout)) return 0;
  if (Settings.OutputError) {
    errno = Settings.OutputError;
    std::perror("write error");
  } else {
    std::fputs("write error\n", stderr);
  }
  return 1;
}

// Whether the walk runs its commands in parallel: --jobs above 1, where
// there is more than one folder and a command to run in each.
bool InParallel() {
  return Options.Jobs > 1 && !Settings.NoRecurse && !Options.DryRun && !Printing();
}

// Whether the directory test, if any, has the values its switch waits for.
// A command word is always read after them, so only a command line without
// one, which --print allows, can lack them.
bool DirTestComplete() {
  return Settings.CheckState == 0 || Settings.CheckState == 3 ||
         (Settings.CheckState == 2 && Settings.MakeMode == 0);
}

}  // namespace

int SetupDirs() {
  if (!platform::GetCwd(Settings.InitDir, BufLen)) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "initial getcwd err %d", errno);
    std::perror(Text);
    return 1;
  }
  if (Settings.Debug) NoteOutput(std::printf("debug=%d\n", Settings.Debug));
  if (Settings.StartDir) return ChangeToStartDir();
  return 0;
}

int ChangeToStartDir() {
  const char* DirPart = Settings.StartDir;
  bool Failed = false;
  if (HasDrivePrefix(Settings.StartDir)) {
    char Letter = DriveLetterOf(Settings.StartDir);
    DirPart += 2;
    if (platform::ChDrive(static_cast<unsigned char>(Letter) - 'A' + 1) != 0) {
      std::fprintf(stderr, "Can't change to drive %c\n", Letter);
      Failed = true;
    }
  }
  // The path goes with its drive, where it has one, which is the current
  // drive by now: the host then knows it for a path of that drive, never
  // one of a network ("D:\\srv" is D:'s \srv).
  if (!Failed && DirPart[0] && platform::ChDir(Settings.StartDir) != 0) {
    std::fprintf(stderr, "Can't change to %s\n", DirPart);
    Failed = true;
  }
  if (Settings.Debug)
    std::fprintf(stderr, "Changing from %s to %s\n", Settings.InitDir, Settings.StartDir);
  return Failed ? 1 : 0;
}

void ReturnToInitDir() {
  // A start-up that could not read the initial directory left nothing to return to.
  if (!Settings.InitDir[0]) return;
  if (platform::ChDir(Settings.InitDir) != 0) std::perror(Settings.InitDir);
  if (HasDrivePrefix(Settings.InitDir)) {
    char Letter = DriveLetterOf(Settings.InitDir);
    if (platform::ChDrive(static_cast<unsigned char>(Letter) - 'A' + 1) != 0)
      std::fprintf(stderr, "Failed to return to drive %c\n", Letter);
  }
}

int RambleMain(int argc, char* argv[]) {
  // Standard error unbuffered, as C starts it and as the order of our lines
  // needs where it is the same file as standard output: the C library of
  // Windows buffers it whole wherever it is no console.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // The handler comes first: even the reserve may be more than there is.
  std::set_new_handler(OutOfMemory);
  Reserve = new char[64 * 1024];
  Settings.ProgName = argv[0];
  ParseArgs(argc, argv);
  // A mistyped long option must never let the command run.
  if (Options.Failed) return 2;
  if (Options.Help) {
    PrintUsage(stdout, true);
    PrintLongOptions(stdout);
    return OutputStatus();
  }
  if (Options.Version) {
    NoteOutput(std::printf("ramble %s\n", RAMBLE_VERSION));
    NoteOutput(std::printf("Copyright 2026 the ramble developers; free to use, share and change.\n"));
    return OutputStatus();
  }
  if (CheckOptionMix()) return 2;
  // What --print lists needs no command, but a directory test needs its values.
  if (Settings.Help ||
      (!Settings.Command[0] && !Settings.CommandTooLong && (!Printing() || !DirTestComplete())))
    Usage();
  if (Settings.CommandTooLong) {
    std::fprintf(stderr, "Command is longer than %d characters; aborting ramble\n", BufLen - 1);
    return 1;
  }
  if (Settings.DupOutput) {
    platform::JoinStdErrToStdOut();
    // One stream now carries both, so our own lines must come out in the
    // order they were written, not when a full buffer happens to be flushed.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  // Also after a run that stops at a command or a folder: what failed until
  // then is what the user needs to see.
  if (Options.Summary) std::atexit(PrintSummary);
  // Run before the summary, which it must not be written over.
  std::atexit(progress::Clear);
  progress::Begin();
  if (!Options.Excludes.empty() || Options.MaxDepth >= 0 || Options.OneFileSystem)
    platform::NoReadAhead();
  int StartFailed = SetupDirs();
  if (StartFailed == 0 && InParallel()) {
    ParallelWalk();
  } else if (StartFailed == 0) {
    // -n names one folder, whatever depth is asked for.
    if (!Settings.LeavesOnly && (Settings.NoRecurse || Options.MinDepth == 0))
      RunInDir(Settings.StartDir ? Settings.StartDir : Settings.InitDir, nullptr);
    if (!Settings.NoRecurse) WalkDir();
  }
  ReturnToInitDir();
  if (Settings.Debug) NoteOutput(std::printf("Total %d\n", static_cast<int>(Settings.Total)));
  // A start that could not be made ran nothing: a script that goes on when
  // the status is 0 would take a run that never happened for one that passed.
  int Status = OutputStatus();
  if (StartFailed) return 1;
  return Status ? Status : OutcomeStatus();
}
