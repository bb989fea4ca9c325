// --progress: one line at the foot of standard error, where that is a
// terminal: folders walked, commands ended, running and failed, the time
// since the start, and the folder of the oldest command running. Redrawn at
// most ten times a second, and erased before anything is written above it.
#pragma once

#include <string>

namespace progress {

// Starts the clock; the line is kept only under --progress on a terminal.
void Begin();

// Counts a folder walked; a command started; a command ended, and whether
// it failed; a command counted started that was found not to have.
void Walked();
void Started();
void Ended(bool Failed);
void NotStarted();

// The folder of the oldest command running, or none.
void Oldest(const std::string& Path);

// Redraws the line, unless it was drawn less than a tenth of a second ago.
void Draw();

// Erases the line, where it is drawn.
void Clear();

}  // namespace progress
