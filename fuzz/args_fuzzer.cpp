// Fuzzes the switch parser and the expansion: the input, cut at NUL bytes,
// is the argument vector; the command it gives is expanded for a few
// directories. No expansion may hang, and a finished one must fit its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/expand.h"
#include "invocation/options.h"
#include "invocation/settings.h"

namespace {

// The traces of -d and the warnings of the parser and the expansion would
// fill a log of gigabytes in minutes; they go nowhere while an input runs.
// The sanitizers' reports and libFuzzer's own are written to the handle
// itself, not through this stream, and still show.
struct Quiet {
  std::FILE* Saved = stderr;
  Quiet() {
    static std::FILE* Null = std::fopen("/dev/null", "w");
    if (Null) stderr = Null;
  }
  ~Quiet() { stderr = Saved; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Quiet Silenced;
  std::vector<std::string> Words{"ramble"};
  std::string Word;
  for (size_t I = 0; I < Size; ++I) {
    if (Data[I] == 0) {
      Words.push_back(Word);
      Word.clear();
    } else {
      Word += static_cast<char>(Data[I]);
    }
  }
  Words.push_back(Word);
  if (Words.size() > 64) return 0;
  std::vector<char*> Argv;
  for (auto& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);

  Settings = RunSettings{};
  // The long options a previous input gave must not pile up.
  Options = LongOptionSettings{};
  ParseArgs(static_cast<int>(Words.size()), Argv.data());
  if (std::strlen(Settings.Command) > 255) std::abort();
  if (!Settings.Command[0] || Settings.CommandTooLong) return 0;
  std::strcpy(Settings.InitDir, "C:\\Init\\Dir");

  static const char* const Dirs[] = {
      "C:\\", "C:\\Orbit\\Src", "D:\\a%p\\b", "src", "", "x:",
      "C:\\a\\\\b\\%%\\%d%i%s%m%r\\"};
  for (const char* Dir : Dirs) {
    char OutBuf[BufLen + 16];
    std::memset(OutBuf + BufLen, 0x5A, 16);
    ExpandStatus Status = ExpandSpecialArgs(Dir, OutBuf);
    for (int I = BufLen; I < BufLen + 16; ++I)
      if (OutBuf[I] != 0x5A) std::abort();  // wrote past the buffer
    if (Status == ExpandStatus::Done && std::strlen(OutBuf) > 255) std::abort();
  }
  return 0;
}
