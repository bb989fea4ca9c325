// The directory test and the line reader beneath it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "command/dir_qualifies.h"
#include "invocation/settings.h"

namespace {

// Gives each test a folder of its own and the path of a Makefile in it, which does not exist until
// Write makes it. The tests reach DirQualifies through the global Settings alone, so a helper
// fills that in before each call.
class DirQualifiesTest : public ::testing::Test {
 protected:
  DirQualifiesTest() {
    char Template[] = "/tmp/ramble-unit-XXXXXX";
    Dir = mkdtemp(Template);
    File = Dir + "/Makefile";
  }
  ~DirQualifiesTest() override {
    // rmdir removes only empty folders, so the contents go first; removing what a test never made
    // fails without harm.
    std::remove(File.c_str());
    rmdir((Dir + "/sub").c_str());
    rmdir(Dir.c_str());
  }

  void Write(const std::string& Content) {
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the test reads it.
    std::ofstream(File, std::ios::binary) << Content;
  }

  // The result of the test in make-rule mode with Rule, on the file holding Content.
  int RuleTest(const char* Rule, const std::string& Content) {
    Write(Content);
    // Starting from fresh settings also drops the prefix built for an earlier rule.
    Settings = RunSettings{};
    Settings.MakeMode = 1;
    Settings.CheckState = 3;
    Settings.CheckFile = File.c_str();
    Settings.Rule = Rule;
    return DirQualifies();
  }

  int ExistsTest(const std::string& Name) {
    Settings = RunSettings{};
    Settings.CheckState = 2;
    Settings.CheckFile = Name.c_str();
    return DirQualifies();
  }

  std::string Dir, File;
};

TEST_F(DirQualifiesTest, BuildsTheRulePrefixOnce) {
  const std::pair<const char*, std::string> Cases[] = {{"all", "all:"}, {"all:", "all:"}, {"", ":"}};
  for (const auto& [Rule, Prefix] : Cases) {
    RuleTest(Rule, "");
    ASSERT_TRUE(Settings.RuleColon) << Rule;
    EXPECT_EQ(std::string(Settings.RuleColon.get()), Prefix);
    EXPECT_EQ(Settings.RuleColonLen, static_cast<int>(Prefix.size()));
  }
  // a second directory uses the prefix built for the first
  RuleTest("all", "all:\n");
  const char* Built = Settings.RuleColon.get();
  // Write and DirQualifies are called directly here, since RuleTest would reset Settings and the
  // built prefix with it.
  Write("all:\n");
  EXPECT_EQ(DirQualifies(), 1);
  EXPECT_EQ(Settings.RuleColon.get(), Built);
}

TEST_F(DirQualifiesTest, MatchesRuleLinesAnchoredAtTheStart) {
  const std::pair<std::string, int> Lines[] = {
      {"all: clean", 1}, {"all:", 1},   {"all::", 1},  {"all:x", 1},
      {"all :", 0},      {" all:", 0},  {"\tall:", 0}, {"All:", 0},
      {"allx:", 0},      {"all.o:", 0}, {"all", 0},    {"", 0},
  };
  // Each line is tried between two others that do not match, then as the first line with the colon
  // already in the rule; both must agree.
  for (const auto& [Line, Want] : Lines) {
    EXPECT_EQ(RuleTest("all", "x: y\n" + Line + "\nz:\n"), Want) << "[" << Line << "]";
    EXPECT_EQ(RuleTest("all:", Line + "\n"), Want) << "[" << Line << "] with all:";
  }
}

TEST_F(DirQualifiesTest, ReadsTheFileAsText) {
  EXPECT_EQ(RuleTest("all", "x:\r\nall:\r\n"), 1);
  EXPECT_EQ(RuleTest("all", "a\rll:\n"), 1) << "every carriage return is dropped";
  EXPECT_EQ(RuleTest("all", "x:\nall:"), 1) << "last line without a line feed";
  EXPECT_EQ(RuleTest("all", "\n\n\n\n\nall:\n"), 1);
  // The explicit lengths keep the NUL bytes in the content. A NUL neither ends the search, as the
  // next line still matches, nor undoes a match that stands before it.
  EXPECT_EQ(RuleTest("all", std::string("a\0l:\nall:\n", 10)), 1);
  EXPECT_EQ(RuleTest("a", std::string("a:\0\n", 4)), 1);
  EXPECT_EQ(RuleTest("all", std::string("al\0:\n", 5)), 0);
}

TEST_F(DirQualifiesTest, TestsLongLinesIn255CharacterChunks) {
  // After 255 characters the piece is full and the line feed is read as an empty line; after 254
  // it still belongs to the piece. The rule line behind it is found either way.
  EXPECT_EQ(RuleTest("all", std::string(255, 'x') + "\nall:\n"), 1);
  EXPECT_EQ(RuleTest("all", std::string(254, 'x') + "\nall:\n"), 1);
  // characters 256 to 259 are tested as a line of their own
  EXPECT_EQ(RuleTest("all", std::string(255, 'x') + "all:" + std::string(41, 'y') + "\n"), 1);
  // The first piece takes 254 x and the "a", so the next one starts with "ll:" and does not match.
  EXPECT_EQ(RuleTest("all", std::string(254, 'x') + "all:" + std::string(42, 'y') + "\n"), 0);
  // 510 is twice 255, so the third piece starts exactly at "all:".
  EXPECT_EQ(RuleTest("all", std::string(510, 'x') + "all:\n"), 1);
}

// The file is searched in blocks of 64 KiB; what a block cuts, the next one
// goes on with as a reader of lines would.
TEST_F(DirQualifiesTest, FindsWhatTheBorderOfABlockCuts) {
  constexpr size_t Block = 64 * 1024;
  // lines of 100 bytes and a shorter last one, N bytes in all
  auto Lines = [](size_t N) {
    std::string Text;
    while (Text.size() + 100 <= N) Text += std::string(99, 'x') + "\n";
    // For a whole block, 655 lines of 100 bytes make 65500, and this last line adds 35 characters
    // and a line feed to reach 65536.
    if (Text.size() < N) Text += std::string(N - Text.size() - 1, 'x') + "\n";
    return Text;
  };
  // a long line after Lead line feeds, Xs characters before "all:"
  auto Long = [](size_t Lead, size_t Xs) { return std::string(Lead, '\n') + std::string(Xs, 'x'); };
  // 254 line feeds and 255 * 256 = 65280 characters make 65534 bytes, two short of the block,
  // while the x characters still fill 256 whole pieces.
  std::string Crs = Long(254, 255 * 256);
  // The two carriage returns push "all:" to byte 65536, the start of the second block. If they
  // counted towards a piece, it would no longer begin at "all:".
  Crs.insert(Block - 3, "\r\r");
  const std::tuple<const char*, std::string, int> Cases[] = {
      {"at the border", Lines(Block) + "all:\n", 1},
      {"across it", Lines(Block - 2) + "all:\n", 1},
      {"a carriage return at it", Lines(Block - 2) + "al\rl:\n", 1},
      {"a line of 255 whose line feed is behind it",
       Lines(Block - 255) + std::string(255, 'y') + "\nall:\n", 1},
      {"a piece of a long line starting at it", Long(1, 255 * 257) + "all:", 1},
      {"a piece of a long line across it", Long(254, 255 * 256) + "all:", 1},
      {"one character after a piece's start", Long(254, 255 * 256 + 1) + "all:", 0},
      {"one before", Long(254, 255 * 256 - 1) + "all:", 0},
      {"behind carriage returns, which a piece does not count", Crs + "all:", 1},
  };
  for (const auto& [What, Content, Want] : Cases)
    EXPECT_EQ(RuleTest("all", Content), Want) << What;
}

// The search stops reading in the block that holds the first rule line.
TEST(SearchFile, ReadsOnlyUpToTheFirstMatch) {
  // More than 1 MiB follows the match, so a search that read on to the end would leave the
  // position far beyond the one block allowed below.
  std::string Content = "all:\n" + std::string(1 << 20, '\n');
  std::FILE* F = fmemopen(Content.data(), Content.size(), "r");
  ASSERT_TRUE(F);
  EXPECT_EQ(SearchFile(F, "all:", 4), 1);
  EXPECT_LE(std::ftell(F), 64 * 1024);
  std::fclose(F);
}

TEST_F(DirQualifiesTest, EmptyAndMissingFiles) {
  EXPECT_EQ(RuleTest("all", ""), 0);
  // An empty rule gives the prefix ":", which this line starts with.
  EXPECT_EQ(RuleTest("", ":"), 1);
  EXPECT_EQ(ExistsTest(File), 1) << "an empty file exists";
  std::remove(File.c_str());
  EXPECT_EQ(ExistsTest(File), 0);
  // The settings left by ExistsTest stay in force, so CheckFile still names the file just removed.
  Settings.MakeMode = 1;
  Settings.Rule = "all";
  EXPECT_EQ(DirQualifies(), 0);
  EXPECT_EQ(access(File.c_str(), F_OK), -1) << "the file is never created";
}

TEST_F(DirQualifiesTest, AFolderIsNoFile) {
  ASSERT_EQ(mkdir((Dir + "/sub").c_str(), 0755), 0);
  EXPECT_EQ(ExistsTest(Dir + "/sub"), 0);
}

std::vector<std::string> Chunks(const std::string& Content) {
  std::FILE* F = fmemopen(const_cast<char*>(Content.data()), Content.size(), "r");
  std::vector<std::string> Out;
  char Buf[BufLen];
  // An empty line has length 0 and the end of the file gives a negative number, so the loop must
  // go on at 0. Passing N keeps any NUL bytes of the line.
  for (int N; (N = ReadLine(F, Buf, BufLen)) >= 0;) Out.emplace_back(Buf, N);
  std::fclose(F);
  return Out;
}

TEST(ReadLine, CutsTheFileIntoLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Chunks(""), V{});
  EXPECT_EQ(Chunks("\n"), V{""});
  EXPECT_EQ(Chunks("a\n\nb"), (V{"a", "", "b"}));
  // Only carriage returns follow the first line feed; they are dropped and make no further line.
  EXPECT_EQ(Chunks("a\r\n\r\r"), V{"a"});
  EXPECT_EQ(Chunks(std::string(255, 'x') + "\n"), (V{std::string(255, 'x'), ""}));
  EXPECT_EQ(Chunks(std::string(300, 'x')), (V{std::string(255, 'x'), std::string(45, 'x')}));
  // The carriage return takes no room in the piece, so the line feed is still read with the 254
  // characters and no empty line follows.
  EXPECT_EQ(Chunks(std::string(254, 'x') + "\r\ny"), (V{std::string(254, 'x'), "y"}));
}

}  // namespace
