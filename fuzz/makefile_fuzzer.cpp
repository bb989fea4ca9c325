// Fuzzes the makefile line reader and the rule match against a plain model
// of them: the first input byte gives the rule's length, the rule follows,
// and the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/dir_qualifies.h"

namespace {

// The pieces a text reader hands out: lines without carriage returns, each
// cut into pieces of 255, and an empty piece after a line-feed-ended line
// whose length is a multiple of 255.
std::vector<std::string> Pieces(const std::string& File) {
  std::string Text;
  for (char C : File)
    if (C != '\r') Text += C;
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    bool Ended = End != std::string::npos;
    std::string Line = Text.substr(Start, Ended ? End - Start : std::string::npos);
    for (size_t At = 0; At < Line.size(); At += 255) Out.push_back(Line.substr(At, 255));
    if (Ended && Line.size() % 255 == 0) Out.push_back("");
    Start = Ended ? End + 1 : Text.size();
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  size_t RuleLen = Data[0] % 32;
  if (Size < 1 + RuleLen) return 0;
  std::string Prefix(reinterpret_cast<const char*>(Data + 1), RuleLen);
  std::string File(reinterpret_cast<const char*>(Data + 1 + RuleLen), Size - 1 - RuleLen);

  int Want = Prefix.empty() ? 1 : 0;
  for (const auto& P : Pieces(File))
    if (P.compare(0, Prefix.size(), Prefix) == 0 && P.size() >= Prefix.size()) Want = 1;

  std::FILE* F = File.empty() ? std::tmpfile() : fmemopen(File.data(), File.size(), "r");
  if (!F) std::abort();
  int Got = SearchFile(F, Prefix.data(), static_cast<int>(Prefix.size()));
  std::fclose(F);
  if (Got != Want) std::abort();
  return 0;
}
