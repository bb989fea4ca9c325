// The pre-order walk over the directories below the current one.
#pragma once

#include <string>

#include "platform/platform.h"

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

// What the walks share, one at a time or in parallel.

// Why a folder is passed over: an errno, or what a listing returned.
const char* ReasonOf(int Error);
const char* ReasonOf(APIRET Rc);

// Whether the depth D lies below the deepest --max-depth lets the walk enter.
bool DeeperThanAsked(long D);

// --one-file-system: notes the file system of the current directory, the
// start folder. Returns 0, or -1 with errno set.
int NoteStartVolume();
// Whether the subfolder Name of the current directory is known to lie on
// another file system than the start, by a look at the folder itself that
// follows no link. A look that fails tells nothing: the entry that follows
// fails too, and says why as it does without the option.
bool OnAnotherVolume(const char* Name);
// The same of the current directory, just entered, by the handle held of it:
// what is walked is that folder, whatever was mounted on its name since the
// look.
bool HereOnAnotherVolume();
