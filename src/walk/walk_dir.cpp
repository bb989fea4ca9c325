#include "walk/walk_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/run_in_dir.h"
#include "invocation/settings.h"
#include "platform/platform.h"
#include "walk/dir_finder.h"

char* GetCwdOrExit(char* Buf, int Len) {
  if (platform::GetCwd(Buf, Len)) return Buf;
  char Text[64];
  std::snprintf(Text, sizeof Text, "getcwd err %d", errno);
  std::perror(Text);
  std::exit(1);
}

void EnterSubdir(const char* BaseDir, const char* SubDir) {
  if (platform::ChDir(BaseDir) != 0) {
    std::perror(BaseDir);
    std::exit(1);
  }
  if (platform::EnterChild(SubDir) != 0) {
    std::perror(SubDir);
    std::exit(1);
  }
}

void WalkDir() {
  char LevelPath[BufLen];
  GetCwdOrExit(LevelPath, BufLen);
  bool IsLeaf = true;
  DirFinder Finder;
  int16_t IsDir = 0;
  for (const char* Name = Finder.First(IsDir); Name; Name = Finder.Next(IsDir)) {
    if (IsDir != 1 || std::strcmp(Name, "..") == 0 || std::strcmp(Name, ".") == 0) continue;
    IsLeaf = false;
    EnterSubdir(LevelPath, Name);
    if (!Settings.LeavesOnly) RunInDir(LevelPath, Name);
    WalkDir();
  }
  if (Settings.LeavesOnly && IsLeaf) RunInDir(LevelPath, nullptr);
  // Every level ends here; the parent does not rely on where a child left it,
  // since it enters each sibling through its own absolute path.
  platform::ChDir(Settings.InitDir);
}
