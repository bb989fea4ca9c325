// Start-up and return steps of a run.
#pragma once

// Records the initial directory in InitDir and moves to StartDir when one was
// given. Returns 0 when the run may go ahead, 1 when a step failed (reported).
int SetupDirs();

// Makes StartDir's drive and directory current. Returns 0, or 1 when a change
// failed (reported).
int ChangeToStartDir();

// Makes InitDir the current directory of its drive, then that drive current.
// Failures are reported and change nothing else.
void ReturnToInitDir();

// The whole run, from the argument vector to the exit status.
int RambleMain(int argc, char* argv[]);
