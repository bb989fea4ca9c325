#include "command/dir_qualifies.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "invocation/settings.h"
#include "platform/platform.h"

// The host passes over holes of a check file in steps of the pieces that a
// line is tested in.
static_assert(platform::TextPiece == BufLen - 1);

namespace {

// The most characters of a line that are tested at a time.
constexpr int Piece = BufLen - 1;

// What is read of a check file at a time, and the stream's own buffer: a
// read of the host then costs little beside the search of what it brought.
constexpr size_t BlockLen = 64 * 1024;

void BuildRuleColon() {
  size_t Len = std::strlen(Settings.Rule);
  bool HasColon = Len > 0 && Settings.Rule[Len - 1] == ':';
  Settings.RuleColon = std::make_unique<char[]>(Len + 2);
  std::memcpy(Settings.RuleColon.get(), Settings.Rule, Len);
  if (!HasColon) Settings.RuleColon[Len++] = ':';
  Settings.RuleColon[Len] = '\0';
  Settings.RuleColonLen = static_cast<int32_t>(Len);
}

// How far the search is in the piece under way: Col characters of it seen
// (carriage returns do not count), and whether they are the prefix's first.
// Col is 0 exactly where a piece begins.
struct Search {
  const char* Prefix;
  int PrefixLen;
  int Col = 0;
  bool Same = true;
};

// Takes the bytes from At one at a time, as a reader of lines would, until
// the piece under way ends or End is reached. Returns where it stopped, or
// null when the piece begins with the prefix.
const char* ByCharacter(Search& S, const char* At, const char* End) {
  while (At < End) {
    char C = *At++;
    if (C == '\r') continue;
    if (C == '\n') {
      S.Col = 0;
      S.Same = true;
      return At;
    }
    if (S.Same && S.Col < S.PrefixLen) {
      S.Same = C == S.Prefix[S.Col];
      if (S.Same && S.Col + 1 == S.PrefixLen) return nullptr;
    }
    if (++S.Col == Piece) {
      S.Col = 0;
      S.Same = true;
      return At;
    }
  }
  return At;
}

// Whether the piece whose bytes begin at At, and end at Stop at the latest,
// begins with the prefix: 1 or 0, or -1 when a carriage return among its
// first bytes leaves that to a reading by character.
int StartsWith(const Search& S, const char* At, const char* Stop) {
  size_t Len = std::min(static_cast<size_t>(Stop - At), static_cast<size_t>(S.PrefixLen));
  for (size_t K = 0; K < Len; ++K)
    if (At[K] != S.Prefix[K]) return At[K] == '\r' ? -1 : 0;
  return Len == static_cast<size_t>(S.PrefixLen) ? 1 : 0;
}

// Searches the bytes from At to End, the next of the file, for a piece that
// begins with the prefix: 1 when one does. Where a piece begins and the
// block shows where it ends, its first bytes are compared and the search
// goes on at the next piece; a piece with a carriage return in the way, or
// cut by the end of the block, is read by character.
int SearchBlock(Search& S, const char* At, const char* End) {
  while (At < End) {
    if (S.Col == 0) {
      if (*At == '\n') {
        ++At;
        continue;
      }
      size_t Window = std::min(static_cast<size_t>(End - At), static_cast<size_t>(Piece));
      auto* Lf = static_cast<const char*>(std::memchr(At, '\n', Window));
      if (Lf || Window == Piece) {
        int Starts = StartsWith(S, At, Lf ? Lf : At + Window);
        if (Starts > 0) return 1;
        // A line shorter than a piece is a piece, whatever it holds.
        if (Starts == 0 && Lf) {
          At = Lf + 1;
          continue;
        }
        // So are the next 255 bytes of a longer one, unless a carriage
        // return among them makes it longer.
        if (Starts == 0 && !std::memchr(At, '\r', Window)) {
          At += Piece;
          continue;
        }
      }
    }
    At = ByCharacter(S, At, End);
    if (!At) return 1;
  }
  return 0;
}

}  // namespace

int ReadLine(std::FILE* File, char* Buf, int Len) {
  int Stored = 0;
  bool ReadAny = false;
  while (Stored < Len - 1) {
    int C = std::getc(File);
    if (C == EOF) break;
    if (C == '\r') continue;
    ReadAny = true;
    if (C == '\n') break;
    Buf[Stored++] = static_cast<char>(C);
  }
  Buf[Stored] = '\0';
  // Carriage returns are not there for a text reader, so a read that met
  // only those found nothing.
  if (Stored == 0 && !ReadAny) return -1;
  return Stored;
}

int SearchBlocks(std::FILE* File, const char* Prefix, int PrefixLen, char* Block, size_t Len) {
  // A comparison of no characters succeeds, even on an empty file.
  if (PrefixLen == 0) return 1;
  // No piece holds a carriage return or a line feed, nor more than 255
  // characters, so nothing can begin with such a prefix.
  if (PrefixLen > Piece || std::memchr(Prefix, '\r', PrefixLen) ||
      std::memchr(Prefix, '\n', PrefixLen))
    return 0;
  Search S{Prefix, PrefixLen};
  for (;;) {
    size_t Got = std::fread(Block, 1, Len, File);
    if (SearchBlock(S, Block, Block + Got)) return 1;
    // A short read is the end of the file, or a read that failed, which
    // counts as the end.
    if (Got < Len) return 0;
  }
}

int SearchFile(std::FILE* File, const char* Prefix, int PrefixLen) {
  static char Block[BlockLen];
  return SearchBlocks(File, Prefix, PrefixLen, Block, BlockLen);
}

int DirQualifies() {
  // Whether the file could be opened for reading is all that file-exists
  // mode asks, and the host tells that without opening it: some files of the
  // kernel act when they are opened.
  if (Settings.MakeMode == 0) return platform::IsReadableFile(Settings.CheckFile) ? 1 : 0;
  if (!Settings.RuleColon) BuildRuleColon();
  std::FILE* File = platform::OpenTextFile(Settings.CheckFile);
  if (!File) return 0;
  static char Buffer[BlockLen];
  std::setvbuf(File, Buffer, _IOFBF, BlockLen);
  int Matched = SearchFile(File, Settings.RuleColon.get(), Settings.RuleColonLen);
  std::fclose(File);
  return Matched;
}
