// Units of the Windows host that wine cannot reach through a tree: a Linux
// folder holds no name of more than 255 bytes, which a Windows name of 255
// UTF-16 units may take three times over. Prints each case that fails and
// ends with its count as the status.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/host.h"

using namespace win32_host;

namespace {

std::wstring Times(const std::wstring& Piece, int Count) {
  std::wstring Text;
  for (int I = 0; I < Count; ++I) Text += Piece;
  return Text;
}

std::string Bytes(const std::wstring& Text) {
  std::string Out;
  ToBytes(Text, Out);
  return Out;
}

struct ListedCase {
  const char* Name;
  std::wstring Entry;
  Listed How;
  std::string Text;  // what is handed out
};

}  // namespace

int main() {
  const std::wstring Zhong = L"\u4E2D";         // three bytes
  const std::wstring Smile = L"\U0001F600";     // two UTF-16 units, four bytes
  const std::vector<ListedCase> Cases = {
      {"100 CJK characters, cut to the 85 that fit", Times(Zhong, 100), Listed::Cut, Bytes(Times(Zhong, 85))},
      {"85 CJK characters fit exactly", Times(Zhong, 85), Listed::Whole, Bytes(Times(Zhong, 85))},
      {"86 CJK characters, cut between two", Times(Zhong, 86), Listed::Cut, Bytes(Times(Zhong, 85))},
      {"a character cut in its middle is left out", L"a" + Times(Zhong, 100), Listed::Cut,
       Bytes(L"a" + Times(Zhong, 84))},
      {"a surrogate pair is never split", Times(Zhong, 63) + Times(Smile, 20), Listed::Cut,
       Bytes(Times(Zhong, 63) + Times(Smile, 16))},
      {"255 ASCII characters fit", std::wstring(255, L'a'), Listed::Whole, std::string(255, 'a')},
      {"an unpaired surrogate", L"a\xD800z", Listed::Never, ""},
      {"a name ending in a dot", L"x.", Listed::Never, ""},
      {"a long name no path can reach", Times(Zhong, 100) + L"?", Listed::Never, ""},
  };
  int Failed = 0;
  for (const ListedCase& C : Cases) {
    std::string Text;
    Listed How = ListedText(C.Entry, Text);
    std::wstring Back;
    bool Ok = How == C.How && (How == Listed::Never || (Text == C.Text && ToWide(Text, Back)));
    if (!Ok) {
      std::printf("ListedText: %s: got %d, %zu bytes\n", C.Name, static_cast<int>(How), Text.size());
      ++Failed;
    }
  }
  std::string Shorter = Bytes(Times(Zhong, 85));
  CutShorter(Shorter);
  if (Shorter != Bytes(Times(Zhong, 84))) {
    std::printf("CutShorter: %zu bytes\n", Shorter.size());
    ++Failed;
  }
  std::printf("%zu cases, %d failed\n", Cases.size() + 1, Failed);
  return Failed;
}
