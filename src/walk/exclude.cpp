#include "walk/exclude.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "invocation/options.h"
#include "platform/platform.h"

namespace {

bool IsSlash(char C) { return C == '/' || C == '\\'; }

// One character of a name or a glob at P: a UTF-8 sequence whole, or else
// a lone byte, which stands for itself above every code point, so that it
// never equals a character nor falls in a range of them.
struct Char {
  uint32_t Code;
  int Len;
};

Char CharAt(const char* P, const char* End) {
  auto Lead = static_cast<unsigned char>(*P);
  Char Lone{0x110000u + Lead, 1};
  int Len = Lead < 0x80   ? 1
            : Lead < 0xC2 ? 0
            : Lead < 0xE0 ? 2
            : Lead < 0xF0 ? 3
            : Lead < 0xF5 ? 4
                          : 0;
  if (Len == 1) return {Lead, 1};
  if (Len == 0 || End - P < Len) return Lone;
  uint32_t Code = Lead & (0x7Fu >> Len);
  for (int I = 1; I < Len; ++I) {
    auto Next = static_cast<unsigned char>(P[I]);
    if ((Next & 0xC0) != 0x80) return Lone;
    Code = Code << 6 | (Next & 0x3Fu);
  }
  constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (Code < Least[Len] || Code > 0x10FFFF || (Code >= 0xD800 && Code < 0xE000)) return Lone;
  return {Code, Len};
}

// Matches Want against the set that begins at Set (after its '['); Set is
// moved past the closing ']'. False, Set untouched, when the set is not
// closed: the '[' is then a byte like any other.
bool InSet(const char*& Set, const char* End, uint32_t Want, bool& Closed) {
  const char* P = Set;
  bool Negated = P < End && (*P == '!' || *P == '^');
  if (Negated) ++P;
  bool Found = false;
  // a ']' first is one of the set
  for (bool First = true; P < End && (First || *P != ']'); First = false) {
    Char Low = CharAt(P, End);
    uint32_t High = Low.Code;
    P += Low.Len;
    if (End - P > 1 && P[0] == '-' && P[1] != ']') {
      Char Top = CharAt(P + 1, End);
      High = Top.Code;
      P += 1 + Top.Len;
    }
    if (Want >= Low.Code && Want <= High) Found = true;
  }
  Closed = P < End && *P == ']';
  if (!Closed) return false;
  Set = P + 1;
  return Found != Negated;
}

// Where the glob goes on after its part at G (a character, '?' or a set),
// when that part matches the character C; else null.
const char* OneChar(const char* G, const char* GlobEnd, Char C) {
  if (*G == '?') return G + 1;
  if (*G == '[') {
    const char* Set = G + 1;
    bool Closed = false;
    bool In = InSet(Set, GlobEnd, C.Code, Closed);
    if (Closed) return In ? Set : nullptr;
  }
  Char Own = CharAt(G, GlobEnd);
  return Own.Code == C.Code ? G + Own.Len : nullptr;
}

// Matches one piece of the glob, Glob up to GlobEnd, against one name, Text
// up to TextEnd, a character at a time, so that '?' is one character however
// many bytes it takes. A star that fails is only ever tried again by the last
// one met, one character further, which suffices since every other part of a
// glob matches one character: so the time is the name's length times the
// glob's, never more, whatever a tree's names hold.
bool MatchPiece(const char* G, const char* GlobEnd, const char* T, const char* TextEnd) {
  const char* StarGlob = nullptr;
  const char* StarText = nullptr;
  while (T < TextEnd) {
    if (G < GlobEnd && *G == '*') {
      while (G < GlobEnd && *G == '*') ++G;
      StarGlob = G, StarText = T;
      continue;
    }
    Char C = CharAt(T, TextEnd);
    if (G < GlobEnd) {
      if (const char* After = OneChar(G, GlobEnd, C)) {
        G = After, T += C.Len;
        continue;
      }
    }
    if (!StarGlob) return false;
    StarText += CharAt(StarText, TextEnd).Len;
    G = StarGlob, T = StarText;
  }
  while (G < GlobEnd && *G == '*') ++G;
  return G == GlobEnd;
}

bool HoldsSlash(const std::string& Glob) {
  return Glob.find_first_of("/\\") != std::string::npos;
}

}  // namespace

bool MatchesGlob(const char* Glob, const char* Text, bool Slashes) {
  const char* GlobEnd = Glob + std::strlen(Glob);
  const char* TextEnd = Text + std::strlen(Text);
  if (!Slashes) return MatchPiece(Glob, GlobEnd, Text, TextEnd);
  // A path: name by name, for no wildcard matches a '/'; a '/' before the
  // first name is the start folder's.
  if (IsSlash(*Glob)) ++Glob;
  for (;;) {
    const char* GlobCut = std::find_if(Glob, GlobEnd, IsSlash);
    const char* TextCut = std::find(Text, TextEnd, '/');
    if (!MatchPiece(Glob, GlobCut, Text, TextCut)) return false;
    if (GlobCut == GlobEnd || TextCut == TextEnd) return GlobCut == GlobEnd && TextCut == TextEnd;
    Glob = GlobCut + 1, Text = TextCut + 1;
  }
}

bool IsExcluded(const char* Name, const char* Rel) {
  std::string NameText = platform::NameKey(Name), RelText;
  for (const std::string& Glob : Options.Excludes) {
    bool ByPath = HoldsSlash(Glob);
    if (ByPath && RelText.empty()) RelText = platform::NameKey(Rel);
    if (MatchesGlob(platform::NameKey(Glob).c_str(), (ByPath ? RelText : NameText).c_str(), ByPath))
      return true;
  }
  return false;
}
