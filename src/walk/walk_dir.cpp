#include "walk/walk_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/run_in_dir.h"
#include "invocation/options.h"
#include "invocation/settings.h"
#include "platform/platform.h"
#include "runner/progress.h"
#include "walk/dir_finder.h"
#include "walk/exclude.h"

char* GetCwdOrExit(char* Buf, int Len) {
  if (platform::GetCwd(Buf, Len)) return Buf;
  progress::Clear();
  char Text[64];
  std::snprintf(Text, sizeof Text, "getcwd err %d", errno);
  std::perror(Text);
  std::exit(1);
}

void EnterSubdir(const char* BaseDir, const char* SubDir) {
  progress::Clear();
  if (platform::ChDir(BaseDir) != 0) {
    std::perror(BaseDir);
    std::exit(1);
  }
  if (platform::EnterChild(SubDir) != 0) {
    std::perror(SubDir);
    std::exit(1);
  }
}

namespace {

// Where the walk is, for the long options that ask by depth, by path or by
// file system: the level being listed, its depth below the start, and its
// path below the start ('/' between names, empty at the start).
long Depth = 0;
std::string Rel;
// The full path of the folder the next level lists, as its parent knows it,
// for a message about a folder whose own path cannot be read.
std::string Entering;
uint64_t StartVolume = 0;

}  // namespace

namespace {

// --keep-going: says why the folder at Path is passed over, and counts it.
void PassOver(const std::string& Path, const char* Reason) {
  progress::Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "ramble: %s: %s, passed over\n", Path.c_str(), Reason);
  ++Outcome.PassedOver;
}

}  // namespace

const char* ReasonOf(int Error) {
  return Error == ERANGE ? "path longer than 255 bytes" : std::strerror(Error);
}

const char* ReasonOf(APIRET Rc) {
  switch (Rc) {
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED: return std::strerror(EACCES);
    case 4: return std::strerror(EMFILE);
    case 8: return std::strerror(ENOMEM);
    default: return "its listing failed";
  }
}

namespace {

enum class Entry { Made, ChildPassedOver, LevelPassedOver };

// EnterSubdir, or under --keep-going the folder that cannot be entered is
// passed over: the child, or the parent and with it the rest of its level.
Entry EnterOrPassOver(const char* BaseDir, const char* SubDir) {
  if (!Options.KeepGoing) {
    EnterSubdir(BaseDir, SubDir);
    return Entry::Made;
  }
  if (platform::ChDir(BaseDir) != 0) {
    PassOver(BaseDir, std::strerror(errno));
    return Entry::LevelPassedOver;
  }
  if (platform::EnterChild(SubDir) != 0) {
    PassOver(Joined(BaseDir, SubDir), std::strerror(errno));
    return Entry::ChildPassedOver;
  }
  return Entry::Made;
}

}  // namespace

bool DeeperThanAsked(long D) { return Options.MaxDepth >= 0 && D > Options.MaxDepth; }

int NoteStartVolume() { return platform::VolumeOf(nullptr, &StartVolume); }

bool OnAnotherVolume(const char* Name) {
  uint64_t Volume = 0;
  return platform::VolumeOf(Name, &Volume) == 0 && Volume != StartVolume;
}

bool HereOnAnotherVolume() {
  uint64_t Volume = 0;
  return platform::VolumeOf(nullptr, &Volume) != 0 || Volume != StartVolume;
}

void WalkDir() {
  char LevelPath[BufLen];
  if (!Options.KeepGoing) {
    GetCwdOrExit(LevelPath, BufLen);
  } else if (!platform::GetCwd(LevelPath, BufLen)) {
    PassOver(Depth == 0 ? std::string(Settings.StartDir ? Settings.StartDir : Settings.InitDir)
                        : Entering,
             ReasonOf(errno));
    platform::ChDir(Settings.InitDir);
    return;
  }
  if (Depth == 0 && Options.OneFileSystem && NoteStartVolume() != 0) {
    std::perror(LevelPath);
    std::exit(1);
  }
  bool IsLeaf = true;
  DirFinder Finder;
  int16_t IsDir = 0;
  for (const char* Name = Finder.First(IsDir); Name; Name = Finder.Next(IsDir)) {
    if (IsDir != 1 || std::strcmp(Name, "..") == 0 || std::strcmp(Name, ".") == 0) continue;
    // Left out as a hidden folder is: not even a subfolder.
    std::string ChildRel;
    if (!Options.Excludes.empty() || Options.MaxDepth >= 0 || Options.MinDepth > 0)
      ChildRel = Rel.empty() ? std::string(Name) : Rel + "/" + Name;
    if (!Options.Excludes.empty() && IsExcluded(Name, ChildRel.c_str())) continue;
    if (Options.OneFileSystem && platform::ChDir(LevelPath) == 0 && OnAnotherVolume(Name)) continue;
    if (DeeperThanAsked(Depth + 1)) {
      IsLeaf = false;
      continue;
    }
    Entry Made = EnterOrPassOver(LevelPath, Name);
    if (Made != Entry::Made) IsLeaf = false;
    if (Made == Entry::LevelPassedOver) break;
    if (Made == Entry::ChildPassedOver) continue;
    if (Options.OneFileSystem && HereOnAnotherVolume()) continue;
    IsLeaf = false;
    if (!Settings.LeavesOnly && Depth + 1 >= Options.MinDepth) RunInDir(LevelPath, Name);
    // Below the deepest depth asked for, a folder is listed only to tell a leaf.
    if (!Settings.LeavesOnly && DeeperThanAsked(Depth + 2)) continue;
    std::string Above = Rel;
    Rel = ChildRel;
    if (Options.KeepGoing) Entering = Joined(LevelPath, Name);
    ++Depth;
    WalkDir();
    --Depth;
    Rel = Above;
  }
  bool ListingFailed = Finder.LastResult() != NO_ERROR && Finder.LastResult() != ERROR_NO_MORE_FILES;
  if (Options.KeepGoing && ListingFailed)
    PassOver(LevelPath, ReasonOf(Finder.LastResult()));
  else if (Settings.LeavesOnly && IsLeaf && Depth >= Options.MinDepth)
    RunInDir(LevelPath, nullptr);
  // Every level ends here; the parent does not rely on where a child left it,
  // since it enters each sibling through its own absolute path.
  platform::ChDir(Settings.InitDir);
}
