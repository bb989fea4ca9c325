#include "walk/exclude.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "invocation/options.h"
#include "platform/platform.h"

namespace {

bool IsSlash(char C) { return C == '/' || C == '\\'; }

unsigned char Fold(char C, bool FoldCase) {
  auto U = static_cast<unsigned char>(C);
  return FoldCase && U < 128 ? static_cast<unsigned char>(std::tolower(U)) : U;
}

// Matches C against the set that begins at Set (after its '['); Set is moved
// past the closing ']'. False, Set untouched, when the set is not closed:
// the '[' is then a byte like any other.
bool InSet(const char*& Set, const char* End, char C, bool FoldCase, bool& Closed) {
  const char* P = Set;
  bool Negated = P < End && (*P == '!' || *P == '^');
  if (Negated) ++P;
  bool Found = false;
  unsigned char Want = Fold(C, FoldCase);
  // a ']' first is one of the set
  for (bool First = true; P < End && (First || *P != ']'); First = false) {
    unsigned char Low = Fold(*P, FoldCase), High = Low;
    if (End - P > 2 && P[1] == '-' && P[2] != ']') {
      High = Fold(P[2], FoldCase);
      P += 3;
    } else {
      ++P;
    }
    if (Want >= Low && Want <= High) Found = true;
  }
  Closed = P < End && *P == ']';
  if (!Closed) return false;
  Set = P + 1;
  return Found != Negated;
}

// Where the glob goes on after its part at G (a byte, '?' or a set), when
// that part matches C; else null.
const char* OneByte(const char* G, const char* GlobEnd, char C, bool FoldCase) {
  if (*G == '?') return G + 1;
  if (*G == '[') {
    const char* Set = G + 1;
    bool Closed = false;
    bool In = InSet(Set, GlobEnd, C, FoldCase, Closed);
    if (Closed) return In ? Set : nullptr;
  }
  return Fold(*G, FoldCase) == Fold(C, FoldCase) ? G + 1 : nullptr;
}

// Matches one piece of the glob, Glob up to GlobEnd, against one name, Text
// up to TextEnd. A star that fails is only ever tried again by the last one
// met, one byte further, which suffices since every other part of a glob
// matches one byte: so the time is the name's length times the glob's, never
// more, whatever a tree's names hold.
bool MatchPiece(const char* G, const char* GlobEnd, const char* T, const char* TextEnd,
                bool FoldCase) {
  const char* StarGlob = nullptr;
  const char* StarText = nullptr;
  while (T < TextEnd) {
    if (G < GlobEnd && *G == '*') {
      while (G < GlobEnd && *G == '*') ++G;
      StarGlob = G, StarText = T;
      continue;
    }
    if (G < GlobEnd) {
      if (const char* After = OneByte(G, GlobEnd, *T, FoldCase)) {
        G = After, ++T;
        continue;
      }
    }
    if (!StarGlob) return false;
    G = StarGlob, T = ++StarText;
  }
  while (G < GlobEnd && *G == '*') ++G;
  return G == GlobEnd;
}

bool HoldsSlash(const std::string& Glob) {
  return Glob.find_first_of("/\\") != std::string::npos;
}

}  // namespace

bool MatchesGlob(const char* Glob, const char* Text, bool Slashes, bool FoldCase) {
  const char* GlobEnd = Glob + std::strlen(Glob);
  const char* TextEnd = Text + std::strlen(Text);
  if (!Slashes) return MatchPiece(Glob, GlobEnd, Text, TextEnd, FoldCase);
  // A path: name by name, for no wildcard matches a '/'.
  for (;;) {
    const char* GlobCut = std::find_if(Glob, GlobEnd, IsSlash);
    const char* TextCut = std::find(Text, TextEnd, '/');
    if (!MatchPiece(Glob, GlobCut, Text, TextCut, FoldCase)) return false;
    if (GlobCut == GlobEnd || TextCut == TextEnd) return GlobCut == GlobEnd && TextCut == TextEnd;
    Glob = GlobCut + 1, Text = TextCut + 1;
  }
}

bool IsExcluded(const char* Name, const char* Rel) {
  bool FoldCase = platform::NamesFoldCase();
  for (const std::string& Glob : Options.Excludes) {
    bool ByPath = HoldsSlash(Glob);
    if (MatchesGlob(Glob.c_str(), ByPath ? Rel : Name, ByPath, FoldCase)) return true;
  }
  return false;
}
