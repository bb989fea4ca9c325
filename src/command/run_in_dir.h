// The command's run in one directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Runs the command in the current directory, whose path is BaseDir, or
// BaseDir joined with SubDir when SubDir is given. Skips a directory that
// fails the directory test; counts every call in Total. Ends the process with
// status 1 when the interpreter returns 255 or the command cannot be expanded.
void RunInDir(const char* BaseDir, const char* SubDir);

// The folder's path: BaseDir joined with SubDir by a '\', where BaseDir
// does not end in one.
std::string Joined(const char* BaseDir, const char* SubDir);

// How a command's run stops the walk, one at a time or in parallel.
constexpr const char CommandTooLongText[] =
    "Command for %s is longer than %d characters; aborting ramble\n";
constexpr const char NeverEndsText[] = "Command for %s never stops expanding; aborting ramble\n";
constexpr const char NotStartedText[] = "Shell for %s not started: %s; aborting ramble\n";
constexpr const char ReturnedText[] = "Shell returned %d; aborting ramble\n";
constexpr const char ReturnedInText[] = "Shell returned %d in %s; aborting ramble\n";

// What the run came to, for --summary and --keep-going.
struct RunOutcome {
  unsigned long Ran = 0;                             // commands that ran to their end
  std::vector<std::pair<std::string, int>> Failed;   // folder and status, under --summary
  unsigned long PassedOver = 0;                      // folders --keep-going passed over
};
extern RunOutcome Outcome;

// "N of M commands failed:", then each failed folder with its status, on
// standard error.
void PrintSummary();

// 1 when a folder was passed over, or a command failed under --summary; else 0.
int OutcomeStatus();
