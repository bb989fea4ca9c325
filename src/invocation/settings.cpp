#include "invocation/settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

RunSettings Settings;

std::string* NotesHeld = nullptr;

void WalkNote(const char* Format, ...) {
  va_list Args;
  va_start(Args, Format);
  if (!NotesHeld) {
    std::vfprintf(stderr, Format, Args);
  } else {
    // A line names at most a path and a command, each within BufLen.
    char Text[4 * BufLen];
    int Len = std::vsnprintf(Text, sizeof Text, Format, Args);
    if (Len > 0) NotesHeld->append(Text, std::min(static_cast<size_t>(Len), sizeof Text - 1));
  }
  va_end(Args);
}
