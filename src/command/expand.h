// Special arguments: %d %p %i %s %m %r and %% put texts for each directory
// into the command.
#pragma once

#include <cstddef>

enum class ExpandStatus {
  Done,       // OutBuf holds the whole command
  TooLong,    // the command would not fit in 255 characters
  NeverEnds,  // an inserted text keeps reproducing its own code
};

// Copies Command into OutBuf (BufLen bytes) and replaces every special
// argument for the directory CurrDir. Only a Done command may be run.
ExpandStatus ExpandSpecialArgs(const char* CurrDir, char* OutBuf);

// Puts the drive of CurrDir ("D:") in place of the "%d" at Cp.
void ReplaceDrive(const char* CurrDir, char* Cp);

// Puts CurrDir, without its drive prefix, in place of the two-character code
// at Cp. Room is the number of bytes from Cp to the end of the buffer; returns
// false, changing nothing, when the result would not fit.
bool ReplacePath(const char* CurrDir, char* Cp, size_t Room);

// Replaces path segment SegNum of the text at OStr by SegStr. Room as above.
bool ReplacePathSeg(char* OStr, size_t Room);
