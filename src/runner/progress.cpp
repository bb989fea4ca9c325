#include "runner/progress.h"

#include <chrono>
#include <cstdio>

#include "invocation/options.h"
#include "platform/platform.h"

namespace progress {

namespace {

using Clock = std::chrono::steady_clock;

bool Kept = false;
bool Drawn = false;
Clock::time_point Since, LastDrawn;
unsigned long Folders = 0, Done = 0, Running = 0, Failed = 0;
std::string OldestFolder;

}  // namespace

void Begin() {
  Kept = Options.Progress && platform::ErrorTerminalWidth() > 0;
  Since = Clock::now();
}

void Walked() { ++Folders; }

void Started() { ++Running; }

void NotStarted() {
  if (Running) --Running;
}

void Ended(bool WasFailure) {
  if (Running) --Running;
  ++Done;
  if (WasFailure) ++Failed;
}

void Oldest(const std::string& Path) { OldestFolder = Path; }

void Draw() {
  if (!Kept) return;
  Clock::time_point Now = Clock::now();
  if (Drawn && Now - LastDrawn < std::chrono::milliseconds(100)) return;
  long Seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Now - Since).count());
  // A name is the tree owner's: its control characters would act on the
  // terminal, or break the line so that it could not be erased.
  std::string Shown = Running ? OldestFolder : std::string();
  for (char& C : Shown)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f) C = '?';
  char Line[512];
  int Len = std::snprintf(Line, sizeof Line, "%lu folders, %lu ended / %lu running / %lu failed, %ld:%02ld%s%s",
                          Folders, Done, Running, Failed, Seconds / 60, Seconds % 60,
                          !Shown.empty() ? ", " : "", Shown.c_str());
  // One line whatever the terminal's width: a line that wrapped could not be erased.
  int Width = platform::ErrorTerminalWidth();
  if (Width <= 1) return;
  if (Len < 0) return;
  if (Len >= static_cast<int>(sizeof Line)) Len = static_cast<int>(sizeof Line) - 1;
  if (Len > Width - 1) {
    Len = Width - 1;
    // not within a character of a name's
    while (Len > 0 && (static_cast<unsigned char>(Line[Len]) & 0xC0) == 0x80) --Len;
  }
  std::fputs(Drawn ? platform::LineEraser(Width).c_str() : "\r", stderr);
  std::fwrite(Line, 1, static_cast<size_t>(Len), stderr);
  std::fflush(stderr);
  Drawn = true;
  LastDrawn = Now;
}

void Clear() {
  if (!Drawn) return;
  std::fputs(platform::LineEraser(platform::ErrorTerminalWidth()).c_str(), stderr);
  std::fflush(stderr);
  Drawn = false;
}

}  // namespace progress
