// The subdirectory finder over the host's find services.
#include <gtest/gtest.h>

#include "walk/dir_finder.h"

namespace {

APIRET NextOn(HDIR Handle) {
  FILEFINDBUF3 Buf;
  uint32_t Count = 0;
  return DosFindNext(Handle, &Buf, sizeof Buf, &Count);
}

// The handle that a listing of the current directory is handed out now,
// released again before this returns.
HDIR FreeHandle() {
  FILEFINDBUF3 Buf;
  HDIR Handle = HDIR_CREATE;
  uint32_t Count = 1;
  EXPECT_EQ(DosFindFirst("*.*", &Handle, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &Buf, sizeof Buf,
                         &Count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(DosFindClose(Handle), NO_ERROR);
  return Handle;
}

// The walk keeps one finder per level; one that kept its listing would leak
// one for every folder walked.
TEST(DirFinder, ReleasesItsListingWhenDestroyed) {
  // the test's folder is no root, so its listing holds "." and ".." at least
  HDIR Handle = FreeHandle();
  {
    DirFinder Finder;
    int16_t IsDir = 0;
    ASSERT_NE(Finder.First(IsDir), nullptr);
    ASSERT_EQ(NextOn(Handle), NO_ERROR) << "the finder holds the handle just released";
  }
  EXPECT_EQ(NextOn(Handle), ERROR_INVALID_HANDLE);
}

}  // namespace
