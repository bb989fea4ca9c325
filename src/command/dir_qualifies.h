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

// 1 when a line of File, as ReadLine cuts it, begins with the PrefixLen
// characters of Prefix; always 1 for an empty prefix. Else 0. File is read in
// blocks, up to the block that holds the first such line.
int SearchFile(std::FILE* File, const char* Prefix, int PrefixLen);

// SearchFile, reading File in blocks of Len bytes into Block.
int SearchBlocks(std::FILE* File, const char* Prefix, int PrefixLen, char* Block, size_t Len);
