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
