// Writes the program's icon file from its text pixel map.
//
//   make_icon ramble-icon.txt ramble.ico
//
// The map names 16 colours, one pixel character each, the character that
// stands for a transparent pixel, and then 64 rows of 64 pixels. The icon
// holds one 64 by 64 image at 4 bits per pixel with its AND mask, the form
// desktop shells of the program's platforms read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Size = 64;
constexpr int Colours = 16;

struct PixelMap {
  std::string Chars;                    // pixel character of each palette index
  std::vector<uint32_t> Palette;        // RRGGBB of each index
  char Transparent = 0;
  std::vector<std::string> Rows;
};

bool Fail(const std::string& Message) {
  std::fprintf(stderr, "make_icon: %s\n", Message.c_str());
  return false;
}

bool ReadMap(const char* Path, PixelMap& Map) {
  std::ifstream In(Path);
  if (!In) return Fail(std::string("cannot read ") + Path);
  std::string Line;
  enum { Head, Palette, Pixels } Part = Head;
  int Number = 0;
  while (std::getline(In, Line)) {
    ++Number;
    std::string Where = std::string(Path) + ":" + std::to_string(Number) + ": ";
    if (Part != Pixels && (Line.empty() || Line[0] == '#')) continue;
    if (Line == "palette") {
      Part = Palette;
    } else if (Line == "pixels") {
      Part = Pixels;
    } else if (Line.rfind("transparent ", 0) == 0 && Line.size() == 13) {
      Map.Transparent = Line[12];
    } else if (Part == Palette) {
      unsigned Rgb = 0;
      if (Line.size() != 8 || Line[1] != ' ' || std::sscanf(Line.c_str() + 2, "%6x", &Rgb) != 1)
        return Fail(Where + "a palette line is a character, a blank and RRGGBB");
      Map.Chars += Line[0];
      Map.Palette.push_back(Rgb);
    } else if (Part == Pixels) {
      if (Line.size() != Size) return Fail(Where + "a row has 64 pixels");
      Map.Rows.push_back(Line);
    } else {
      return Fail(Where + "unexpected line");
    }
  }
  if (Map.Palette.size() != Colours) return Fail("the palette needs exactly 16 colours");
  if (Map.Rows.size() != Size) return Fail("the map needs exactly 64 rows");
  for (const auto& Row : Map.Rows)
    for (char C : Row)
      if (C != Map.Transparent && Map.Chars.find(C) == std::string::npos)
        return Fail(std::string("pixel '") + C + "' is not in the palette");
  return true;
}

void Put16(std::string& Out, unsigned V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>((V >> 8) & 0xFF);
}

void Put32(std::string& Out, uint32_t V) {
  Put16(Out, V & 0xFFFF);
  Put16(Out, V >> 16);
}

std::string MakeIcon(const PixelMap& Map) {
  constexpr uint32_t XorBytes = Size * Size / 2;
  constexpr uint32_t AndBytes = Size * Size / 8;
  constexpr uint32_t ImageBytes = 40 + Colours * 4 + XorBytes + AndBytes;
  std::string Out;
  // ICONDIR and its one entry
  Put16(Out, 0);
  Put16(Out, 1);
  Put16(Out, 1);
  Out += static_cast<char>(Size);
  Out += static_cast<char>(Size);
  Out += static_cast<char>(Colours);
  Out += '\0';
  Put16(Out, 1);
  Put16(Out, 4);
  Put32(Out, ImageBytes);
  Put32(Out, 6 + 16);
  // BITMAPINFOHEADER: the height counts the image and its mask
  Put32(Out, 40);
  Put32(Out, Size);
  Put32(Out, Size * 2);
  Put16(Out, 1);
  Put16(Out, 4);
  Put32(Out, 0);
  Put32(Out, XorBytes + AndBytes);
  Put32(Out, 0);
  Put32(Out, 0);
  Put32(Out, Colours);
  Put32(Out, 0);
  for (uint32_t Rgb : Map.Palette) {
    Out += static_cast<char>(Rgb & 0xFF);
    Out += static_cast<char>((Rgb >> 8) & 0xFF);
    Out += static_cast<char>((Rgb >> 16) & 0xFF);
    Out += '\0';
  }
  // Both bitmaps run from the bottom row up.
  for (int Y = Size - 1; Y >= 0; --Y)
    for (int X = 0; X < Size; X += 2) {
      auto Index = [&](int At) {
        char C = Map.Rows[Y][At];
        return C == Map.Transparent ? 0u : static_cast<unsigned>(Map.Chars.find(C));
      };
      Out += static_cast<char>(Index(X) << 4 | Index(X + 1));
    }
  for (int Y = Size - 1; Y >= 0; --Y)
    for (int X = 0; X < Size; X += 8) {
      unsigned Bits = 0;
      for (int I = 0; I < 8; ++I)
        if (Map.Rows[Y][X + I] == Map.Transparent) Bits |= 0x80u >> I;
      Out += static_cast<char>(Bits);
    }
  return Out;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon MAP ICO\n");
    return 2;
  }
  PixelMap Map;
  if (!ReadMap(argv[1], Map)) return 1;
  std::string Icon = MakeIcon(Map);
  std::ofstream Out(argv[2], std::ios::binary);
  Out.write(Icon.data(), static_cast<std::streamsize>(Icon.size()));
  if (!Out) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
