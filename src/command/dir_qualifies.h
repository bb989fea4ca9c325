// The directory test of -M, -m and -e.
#pragma once

#include <cstdio>

// 1 when the current directory qualifies: its file CheckFile holds a line
// that begins with Rule and a colon (make-rule mode), or is a file the
// process may read (file-exists mode); else 0. Reports nothing.
int DirQualifies();

// Reads the next line of File into Buf (Len bytes), dropping carriage returns
// and the line feed. Stores at most Len - 1 characters; the rest of a longer
// line is left for the next read. Returns the number stored, or -1 when
// nothing was left to read or the read failed.
int ReadLine(std::FILE* File, char* Buf, int Len);

// 1 when a line of File begins with the PrefixLen characters of Prefix, read
// up to the first such line; always 1 for an empty prefix. Else 0.
int SearchFile(std::FILE* File, const char* Prefix, int PrefixLen);
