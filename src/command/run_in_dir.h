// The command's run in one directory.
#pragma once

// Runs the command in the current directory, whose path is BaseDir, or
// BaseDir joined with SubDir when SubDir is given. Skips a directory that
// fails the directory test; counts every call in Total. Ends the process with
// status 1 when the interpreter returns 255 or the command cannot be expanded.
void RunInDir(const char* BaseDir, const char* SubDir);
