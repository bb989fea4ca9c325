#include "walk/exclude.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "invocation/options.h"
#include "platform/platform.h"

namespace {

bool IsSlash(char C) { return C == '/' || C == '\\'; }

// Matches C against the set that begins at Set (after its '['); Set is moved
// past the closing ']'. False, Set untouched, when the set is not closed:
// the '[' is then a byte like any other.
bool InSet(const char*& Set, const char* End, char C, bool& Closed) {
  const char* P = Set;
  bool Negated = P < End && (*P == '!' || *P == '^');
  if (Negated) ++P;
  bool Found = false;
  auto Want = static_cast<unsigned char>(C);
  // a ']' first is one of the set
  for (bool First = true; P < End && (First || *P != ']'); First = false) {
    auto Low = static_cast<unsigned char>(*P), High = Low;
    if (End - P > 2 && P[1] == '-' && P[2] != ']') {
      High = static_cast<unsigned char>(P[2]);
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
const char* OneByte(const char* G, const char* GlobEnd, char C) {
  if (*G == '?') return G + 1;
  if (*G == '[') {
    const char* Set = G + 1;
    bool Closed = false;
    bool In = InSet(Set, GlobEnd, C, Closed);
    if (Closed) return In ? Set : nullptr;
  }
  return *G == C ? G + 1 : nullptr;
}

// Matches one piece of the glob, Glob up to GlobEnd, against one name, Text
// up to TextEnd. A star that fails is only ever tried again by the last one
// met, one byte further, which suffices since every other part of a glob
// matches one byte: so the time is the name's length times the glob's, never
// more, whatever a tree's names hold.
bool MatchPiece(const char* G, const char* GlobEnd, const char* T, const char* TextEnd) {
  const char* StarGlob = nullptr;
  const char* StarText = nullptr;
  while (T < TextEnd) {
    if (G < GlobEnd && *G == '*') {
      while (G < GlobEnd && *G == '*') ++G;
      StarGlob = G, StarText = T;
      continue;
    }
    if (G < GlobEnd) {
      if (const char* After = OneByte(G, GlobEnd, *T)) {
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

bool MatchesGlob(const char* Glob, const char* Text, bool Slashes) {
  const char* GlobEnd = Glob + std::strlen(Glob);
  const char* TextEnd = Text + std::strlen(Text);
  if (!Slashes) return MatchPiece(Glob, GlobEnd, Text, TextEnd);
  // A path: name by name, for no wildcard matches a '/'.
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
