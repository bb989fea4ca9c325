// The committed icon: its form, its palette, and that it is what the pixel
// map makes.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_support.h"

namespace {

uint32_t Le(const std::string& B, size_t At, int Bytes) {
  uint32_t V = 0;
  for (int I = Bytes - 1; I >= 0; --I) V = V << 8 | static_cast<unsigned char>(B.at(At + I));
  return V;
}

TEST(Icon, IsOne64By64ImageOf16Colours) {
  std::string Ico = ReadAll(ICON_FILE);
  ASSERT_EQ(Ico.size(), 6u + 16 + 40 + 16 * 4 + 64 * 32 + 64 * 8);
  EXPECT_EQ(Le(Ico, 0, 2), 0u);
  EXPECT_EQ(Le(Ico, 2, 2), 1u) << "type icon";
  EXPECT_EQ(Le(Ico, 4, 2), 1u) << "one image";
  EXPECT_EQ(Le(Ico, 6, 1), 64u);
  EXPECT_EQ(Le(Ico, 7, 1), 64u);
  EXPECT_EQ(Le(Ico, 8, 1), 16u) << "colours";
  EXPECT_EQ(Le(Ico, 10, 2), 1u) << "planes";
  EXPECT_EQ(Le(Ico, 12, 2), 4u) << "bits per pixel";
  EXPECT_EQ(Le(Ico, 14, 4), Ico.size() - 22);
  EXPECT_EQ(Le(Ico, 18, 4), 22u);
  EXPECT_EQ(Le(Ico, 22, 4), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(Le(Ico, 26, 4), 64u);
  EXPECT_EQ(Le(Ico, 30, 4), 128u) << "image and mask";
  EXPECT_EQ(Le(Ico, 36, 2), 4u);

  // the palette is the map's, in index order; each entry is stored blue,
  // green, red and 0, which read as a little-endian word is 0x00RRGGBB
  std::ifstream Map(ICON_MAP);
  std::string Line;
  while (std::getline(Map, Line) && Line != "palette") {
  }
  for (int I = 0; I < 16; ++I) {
    ASSERT_TRUE(std::getline(Map, Line));
    uint32_t Rgb = std::stoul(Line.substr(2), nullptr, 16);
    EXPECT_EQ(Le(Ico, 62 + 4 * I, 4), Rgb) << Line;
  }
}

TEST(Icon, IsWhatThePixelMapMakes) {
  std::string Out = testing::TempDir() + "/ramble-icon-check.ico";
  RunResult R = RunProgram(MAKE_ICON_EXE, {ICON_MAP, Out}, "/", {});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_TRUE(ReadAll(Out) == ReadAll(ICON_FILE)) << "run the icon target and commit the result";
  std::remove(Out.c_str());
}

}  // namespace
