/*
 * Reads a listing through one find handle, which the first call opens and later calls advance,
 * each entry overwriting the last in a single buffer.
 */
#include "walk/dir_finder.h"

#include <cstdio>

#include "invocation/settings.h"

namespace {

constexpr const char FileSpec[] = "*.*";
constexpr uint32_t DirectoriesOnly = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;

// The result code is tested first, since a failed first call leaves no entry in Buf to read.
int16_t IsDirectory(APIRET Rc, const FILEFINDBUF3& Buf) {
  return Rc == NO_ERROR && (Buf.attrFile & FILE_DIRECTORY) ? 1 : 0;
}

}  // namespace

// HDIR_CREATE asks DosFindFirst for a handle of its own, put in its place; the count is one
// because FindBuf holds one entry.
DirFinder::DirFinder() : FindHandle(HDIR_CREATE), FindCount(1) {}

// Closing a handle that was never handed out is harmless, so this need not
// know whether First succeeded.
DirFinder::~DirFinder() { DosFindClose(FindHandle); }

const char* DirFinder::First(int16_t& IsDir) {
  APIRET Rc = DosFindFirst(FileSpec, &FindHandle, DirectoriesOnly, &FindBuf, sizeof FindBuf,
                           &FindCount, FIL_STANDARD);
  LastRc = Rc;
  const char* Name = Rc == NO_ERROR ? FindBuf.achName : FileSpec;
  IsDir = IsDirectory(Rc, FindBuf);
  if (Settings.Debug > 4) WalkNote("First: err=%d, name=%s\n", static_cast<int>(Rc), Name);
  return Rc == NO_ERROR ? FindBuf.achName : nullptr;
}

const char* DirFinder::Next(int16_t& IsDir) {
  APIRET Rc = DosFindNext(FindHandle, &FindBuf, sizeof FindBuf, &FindCount);
  LastRc = Rc;
  IsDir = IsDirectory(Rc, FindBuf);
  if (Settings.Debug > 4)
    WalkNote("Next: err=%d, name=%s\n", static_cast<int>(Rc),
             Rc == NO_ERROR ? FindBuf.achName : FileSpec);
  // Null covers both the end and a failure; LastRc tells them apart.
  return Rc == NO_ERROR ? FindBuf.achName : nullptr;
}
