// Fuzzes the makefile search and the line reader against a plain model of
// them. The first input byte gives the rule's length and the rule follows;
// the next byte the length of the blocks the search reads, the one after it
// how the rest makes the file: as it is, or as a list of steps that write
// what the search finds hard (carriage returns, NUL bytes, lines of 254 to
// 256 characters, the rule across the border of a piece).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/dir_qualifies.h"

namespace {

constexpr size_t Piece = 255;

// What a reader of lines makes of File, a character at a time: carriage
// returns dropped, a line feed ending a piece, a piece ending also when it
// holds 255 characters, a last piece without line feed kept. Decided is
// where in File the first piece that begins with Prefix had its last
// character of Prefix, or File's length when there is none.
struct Model {
  std::vector<std::string> Pieces;
  bool Found = false;
  size_t Decided = 0;

  Model(const std::string& File, const std::string& Prefix) {
    std::string Now;
    size_t Full = 0;  // where Now got its Prefix.size()-th character
    bool Started = false;
    auto End = [&] {
      if (!Found && Now.size() >= Prefix.size() && Now.compare(0, Prefix.size(), Prefix) == 0) {
        Found = true;
        Decided = Full;
      }
      Pieces.push_back(Now);
      Now.clear();
      Full = 0;
      Started = false;
    };
    for (size_t I = 0; I < File.size(); ++I) {
      char C = File[I];
      if (C == '\r') continue;
      Started = true;
      if (C == '\n') {
        End();
        continue;
      }
      Now += C;
      if (Now.size() == Prefix.size()) Full = I + 1;
      if (Now.size() == Piece) End();
    }
    if (Started) End();
    if (Prefix.empty()) {
      Found = true;
      Decided = 0;
    }
    if (!Found) Decided = File.size();
  }
};

// The characters of the line File ends in, carriage returns not counted.
size_t LineLength(const std::string& File) {
  size_t Len = 0;
  for (size_t I = File.size(); I > 0 && File[I - 1] != '\n'; --I)
    if (File[I - 1] != '\r') ++Len;
  return Len;
}

// The file the steps from Data write, the rule being Prefix.
std::string Steps(const uint8_t* Data, size_t Size, const std::string& Prefix) {
  static const char Fill[] = {'x', '\0', ' ', ':'};
  static const size_t Runs[] = {254, 255, 256, 253, 510, 511, 1, 0};
  std::string File;
  for (size_t I = 0; I < Size && File.size() < (1u << 18); ++I) {
    unsigned Op = Data[I] & 7, Arg = Data[I] >> 3;
    switch (Op) {
      case 0:  // a byte as it is
        if (++I < Size) File += static_cast<char>(Data[I]);
        break;
      case 1:
        File += Prefix;
        break;
      case 2: {  // the rule with a carriage return in it
        std::string Cut = Prefix;
        Cut.insert(Arg % (Prefix.size() + 1), 1, '\r');
        File += Cut;
        break;
      }
      case 3:
        File.append(Runs[Arg >> 2], Fill[Arg & 3]);
        break;
      case 4: {  // the line filled up to near a piece's border, then the rule
        size_t Before = Arg % (Prefix.size() + 2);
        size_t Pad = (2 * Piece - LineLength(File) % Piece - Before) % Piece;
        File.append(Pad, 'y');
        File += Prefix;
        break;
      }
      case 5:
        File.append(Arg % 4 + 1, '\r');
        break;
      case 6:
        File += '\n';
        break;
      default:
        File += "\r\n";
        break;
    }
  }
  return File;
}

std::FILE* Open(std::string& File) {
  std::FILE* F = File.empty() ? std::tmpfile() : fmemopen(File.data(), File.size(), "r");
  if (!F) std::abort();
  return F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  size_t RuleLen = Data[0] % 32;
  if (Size < 3 + RuleLen) return 0;
  std::string Prefix(reinterpret_cast<const char*>(Data + 1), RuleLen);
  size_t BlockLen = 1 + Data[1 + RuleLen];
  uint8_t How = Data[2 + RuleLen];
  const uint8_t* Rest = Data + 3 + RuleLen;
  size_t RestLen = Size - 3 - RuleLen;
  std::string File = (How & 1) ? Steps(Rest, RestLen, Prefix)
                               : std::string(reinterpret_cast<const char*>(Rest), RestLen);
  Model Want(File, Prefix);

  // the search, in blocks of BlockLen or in those of the program
  std::FILE* F = Open(File);
  std::vector<char> Block(BlockLen);
  bool Own = How & 2;
  int Got = Own ? SearchFile(F, Prefix.data(), static_cast<int>(Prefix.size()))
                : SearchBlocks(F, Prefix.data(), static_cast<int>(Prefix.size()), Block.data(),
                               BlockLen);
  if (Got != (Want.Found ? 1 : 0)) std::abort();
  // read up to the block that decided, and no further
  if (!Own && Got) {
    long Read = std::ftell(F);
    size_t Limit = (Want.Decided + BlockLen - 1) / BlockLen * BlockLen;
    if (Read < 0 || static_cast<size_t>(Read) > Limit) std::abort();
  }
  std::fclose(F);

  // the reader of lines, piece by piece
  F = Open(File);
  char Line[256];
  size_t N = 0;
  for (int Len; (Len = ReadLine(F, Line, 256)) >= 0; ++N)
    if (N >= Want.Pieces.size() || Want.Pieces[N] != std::string(Line, static_cast<size_t>(Len)))
      std::abort();
  if (N != Want.Pieces.size()) std::abort();
  std::fclose(F);
  return 0;
}
