#include "walk/exclude.h"

#include <cctype>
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
bool InSet(const char*& Set, char C, bool FoldCase, bool& Closed) {
  const char* P = Set;
  bool Negated = *P == '!' || *P == '^';
  if (Negated) ++P;
  bool Found = false;
  unsigned char Want = Fold(C, FoldCase);
  // a ']' first is one of the set
  for (bool First = true; *P && (First || *P != ']'); First = false) {
    unsigned char Low = Fold(*P, FoldCase), High = Low;
    if (P[1] == '-' && P[2] && P[2] != ']') {
      High = Fold(P[2], FoldCase);
      P += 3;
    } else {
      ++P;
    }
    if (Want >= Low && Want <= High) Found = true;
  }
  Closed = *P == ']';
  if (!Closed) return false;
  Set = P + 1;
  return Found != Negated;
}

bool Match(const char* G, const char* T, bool Slashes, bool FoldCase) {
  while (*G) {
    if (*G == '*') {
      while (*G == '*') ++G;
      // a trailing star takes the rest, within one name where names count
      for (const char* Rest = T;; ++Rest) {
        if (Match(G, Rest, Slashes, FoldCase)) return true;
        if (!*Rest || (Slashes && *Rest == '/')) return false;
      }
    }
    if (!*T) return false;
    if (Slashes && IsSlash(*G)) {
      if (*T != '/') return false;
      ++G, ++T;
      continue;
    }
    if (Slashes && *T == '/') return false;
    if (*G == '?') {
      ++G, ++T;
      continue;
    }
    if (*G == '[') {
      const char* Set = G + 1;
      bool Closed = false;
      bool In = InSet(Set, *T, FoldCase, Closed);
      if (Closed) {
        if (!In) return false;
        G = Set, ++T;
        continue;
      }
    }
    if (Fold(*G, FoldCase) != Fold(*T, FoldCase)) return false;
    ++G, ++T;
  }
  return !*T;
}

bool HoldsSlash(const std::string& Glob) {
  return Glob.find_first_of("/\\") != std::string::npos;
}

}  // namespace

bool MatchesGlob(const char* Glob, const char* Text, bool Slashes, bool FoldCase) {
  return Match(Glob, Text, Slashes, FoldCase);
}

bool IsExcluded(const char* Name, const char* Rel) {
  bool FoldCase = platform::NamesFoldCase();
  for (const std::string& Glob : Options.Excludes) {
    bool ByPath = HoldsSlash(Glob);
    if (MatchesGlob(Glob.c_str(), ByPath ? Rel : Name, ByPath, FoldCase)) return true;
  }
  return false;
}
