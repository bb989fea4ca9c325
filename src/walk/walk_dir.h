// The pre-order walk over the directories below the current one.
#pragma once

// Runs the command in every directory below the current one (only in those
// without subdirectories under LeavesOnly). Ends the process with status 1
// when a directory cannot be entered or read.
void WalkDir();

// Makes BaseDir, then its subdirectory SubDir, current; ends the process with
// status 1 when either change fails.
void EnterSubdir(const char* BaseDir, const char* SubDir);

// Reads the current drive and directory into Buf and returns it; ends the
// process with status 1 when it cannot be read.
char* GetCwdOrExit(char* Buf, int Len);
