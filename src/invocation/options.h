// The long options, this program's own beyond the OS/2 switches: one table,
// read into a record of their own beside Settings. --help, the manual page
// and the completions follow the table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What the long options ask for; every field at its start value means a run
// exactly as without them.
struct LongOptionSettings {
  int Help = 0;                       // --help
  int Version = 0;                    // --version
  std::vector<std::string> Excludes;  // --exclude, each a glob
  long MaxDepth = -1;                 // --max-depth; -1 for no limit
  long MinDepth = 0;                  // --min-depth
  int OneFileSystem = 0;              // --one-file-system
  int DryRun = 0;                     // --dry-run
  int Print = 0;                      // 0 for neither; --print: 2, --print0: 1
  int KeepGoing = 0;                  // --keep-going
  int FailFast = 0;                   // --fail-fast
  int Summary = 0;                    // --summary
  long Jobs = 1;                      // --jobs: how many commands run at once
  int Progress = 0;                   // --progress
  int Failed = 0;                     // an option was refused; the run ends with status 2
  std::vector<std::string> Given;     // the names given, in their order, for the checks of a mix
};

extern LongOptionSettings Options;

// Reads the long option at argv[I] ("--name" or "--name=value"; a value an
// option must have may also be the next entry). Returns how many of the
// following entries it took, or -1 once it has reported why the option is
// refused ("ramble: ..."), which also sets Options.Failed.
int ReadLongOption(int argc, char* argv[], int I);

// After the whole command line: refuses, with the reason, a mix of options
// and switches that cannot work together. Returns 0, or 2 with Options.Failed set.
int CheckOptionMix();

// The section of --help that lists every long option, one line each.
void PrintLongOptions(std::FILE* Stream);

// The character --print ends each folder with, when one of them is given.
inline bool Printing() { return Options.Print != 0; }
inline char PrintEnd() { return Options.Print == 1 ? '\0' : '\n'; }
