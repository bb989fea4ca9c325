#include "command/expand.h"

#include <cstdio>
#include <cstring>

#include "invocation/settings.h"
#include "platform/platform.h"

namespace {

// Finds an expansion that has come back to a state it was in before. The
// scan never moves backwards, so such a state can only recur while the scan
// stays at one code; Brent's method compares each state with one saved at
// step counts that double, which finds any such cycle within a few of its
// lengths and costs one comparison a step.
class CycleFinder {
 public:
  void Restart() { Saved = false, Steps = 0, Power = 1; }

  bool Repeats(const char* Buf, const char* Code) {
    if (Saved && SavedCode == Code && std::strcmp(Snapshot, Buf) == 0) return true;
    if (++Steps == Power) {
      std::strcpy(Snapshot, Buf);
      SavedCode = Code;
      Saved = true;
      Steps = 0;
      Power *= 2;
    }
    return false;
  }

 private:
  char Snapshot[BufLen];
  const char* SavedCode = nullptr;
  bool Saved = false;
  unsigned long Steps = 0, Power = 1;
};

}  // namespace

void ReplaceDrive(const char* CurrDir, char* Cp) {
  // Only the run in a start directory typed without a drive has no prefix;
  // the drive is then the current one.
  char Letter = HasDrivePrefix(CurrDir) ? CurrDir[0] : platform::CurrentDriveLetter();
  Cp[0] = Letter ? Letter : '?';
  Cp[1] = ':';
}

bool ReplacePath(const char* CurrDir, char* Cp, size_t Room) {
  if (Settings.Debug)
    WalkNote("ReplacePath: At entry, CurrDir=%s, Cp=%s\n", CurrDir, Cp);
  const char* Text = HasDrivePrefix(CurrDir) ? CurrDir + 2 : CurrDir;
  size_t Len = std::strlen(Text);
  size_t Tail = std::strlen(Cp + 2) + 1;
  if (Len + Tail > Room) return false;
  std::memmove(Cp + Len, Cp + 2, Tail);
  std::memcpy(Cp, Text, Len);
  if (Settings.Debug) WalkNote("ReplacePath: At exit, Cp=%s\n", Cp);
  return true;
}

bool ReplacePathSeg(char* OStr, size_t Room) {
  const char* Seg = Settings.SegStr;
  if (Settings.Debug == 5) WalkNote("ReplacePathSeg: OStr=%s\n", OStr);
  char* Backslash = nullptr;
  int Seen = 0;
  for (char* P = OStr; *P; ++P)
    if (*P == '\\' && ++Seen == Settings.SegNum) {
      Backslash = P;
      break;
    }
  if (Backslash) {
    char* Start = Seg[0] == '\\' ? Backslash : Backslash + 1;
    // An empty last segment ends at the terminator; the search must not pass it.
    char* End = Start;
    if (*End) {
      ++End;
      while (*End && *End != '\\') ++End;
    }
    size_t SegLen = std::strlen(Seg);
    size_t Gap = static_cast<size_t>(End - Start);
    size_t Tail = std::strlen(End) + 1;
    if (static_cast<size_t>(Start - OStr) + SegLen + Tail > Room) return false;
    if (SegLen < Gap) {
      std::memcpy(Start, Seg, SegLen);
      std::memmove(Start + SegLen, End, Tail);
    } else {
      std::memmove(Start + SegLen, End, Tail);
      std::memcpy(Start, Seg, SegLen);
    }
  }
  if (Settings.Debug == 5) WalkNote("Leaving ReplacePathSeg: OStr=%s\n", OStr);
  return true;
}

ExpandStatus ExpandSpecialArgs(const char* CurrDir, char* OutBuf) {
  std::strcpy(OutBuf, Settings.Command);
  CycleFinder Cycles;
  char* Scan = OutBuf;
  while (char* Code = std::strchr(Scan, '%')) {
    size_t Room = static_cast<size_t>(OutBuf + BufLen - Code);
    const char* Source = nullptr;
    bool Fits = true;
    switch (Code[1]) {
      case 'd':
        ReplaceDrive(CurrDir, Code);
        break;
      case 'p':
        Fits = ReplacePath(CurrDir, Code, Room) &&
               (Settings.SegNum <= 0 || !Settings.SegStr || ReplacePathSeg(Code, Room));
        break;
      case 'i':
        Fits = ReplacePath(Settings.InitDir, Code, Room);
        break;
      case 's':
      case 'm':
      case 'r':
        Source = Code[1] == 's' ? Settings.StartDir
                 : Code[1] == 'm' ? Settings.CheckFile
                                  : Settings.Rule;
        if (!Source) {
          Scan = Code + 1;
          Cycles.Restart();
          continue;
        }
        Fits = ReplacePath(Source, Code, Room);
        break;
      case '%':
        std::memmove(Code + 1, Code + 2, std::strlen(Code + 2) + 1);
        Scan = Code + 1;
        Cycles.Restart();
        continue;
      default:
        WalkNote("ignoring unrecognized special arg \"%%%c\"\n", Code[1]);
        Scan = Code + 1;
        Cycles.Restart();
        continue;
    }
    if (!Fits) return ExpandStatus::TooLong;
    // The inserted text is scanned in its turn.
    Scan = Code;
    if (Cycles.Repeats(OutBuf, Code)) return ExpandStatus::NeverEnds;
  }
  return ExpandStatus::Done;
}
