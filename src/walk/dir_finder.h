// Lists the subdirectories of the current directory, one entry at a time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class DirFinder {
 public:
  DirFinder();
  ~DirFinder();
  DirFinder(const DirFinder&) = delete;
  DirFinder& operator=(const DirFinder&) = delete;

  // The name of the first entry, or null when there is none or the listing
  // failed; IsDir is 1 for a directory. The name lives until the next call.
  const char* First(int16_t& IsDir);
  // The name of the next entry, or null at the end; only after First.
  const char* Next(int16_t& IsDir);
  // What the last find call returned: ERROR_NO_MORE_FILES at the end of a
  // listing, another code where the directory could not be read.
  APIRET LastResult() const { return LastRc; }

 private:
  FILEFINDBUF3 FindBuf;
  HDIR FindHandle;
  uint32_t FindCount;
  APIRET LastRc = NO_ERROR;
};
