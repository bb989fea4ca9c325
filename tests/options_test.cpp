// How the long options are read among the OS/2 switches, and the glob
// matcher --exclude leaves folders out by.
#include "invocation/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "invocation/settings.h"
#include "parse_support.h"
#include "walk/exclude.h"

namespace {

struct Read {
  std::vector<std::string> Args;
  std::vector<std::string> Excludes;
  long MaxDepth;
  std::string Command;
  std::string StartDir = "(absent)";
  int Verbose = 0;
  std::string Err = "";
};

TEST(LongOptions, AreReadAmongTheSwitchesUntilTheFirstArgument) {
  const Read Cases[] = {
      {{"--exclude=a", "x"}, {"a"}, -1, "x"},
      {{"--exclude", "a", "x"}, {"a"}, -1, "x"},
      {{"--max-depth=3", "x"}, {}, 3, "x"},
      {{"--max-depth", "3", "x"}, {}, 3, "x"},
      {{"--max-depth=0", "--max-depth=2147483647", "x"}, {}, 2147483647, "x"},
      // the value may look like anything, as with getopt_long
      {{"--exclude", "-v", "x"}, {"-v"}, -1, "x"},
      {{"--exclude=--x", "--exclude=b=c", "x"}, {"--x", "b=c"}, -1, "x"},
      // among the OS/2 switches, in any order
      {{"-v", "--exclude=a", "-n", "--exclude=b", "x"}, {"a", "b"}, -1, "x", "(absent)", 1},
      // a lone -- stays an unrecognised switch whose character is '-'
      {{"--", "x"}, {}, -1, "x", "(absent)", 0, "ignoring unrecognized switch \"--\"\n"},
      // -s takes the next entry whatever it looks like
      {{"-s", "--exclude", "x"}, {}, -1, "x", "--exclude"},
      {{"-p", "1", "--max-depth=3", "x"}, {}, -1, "x"},
      // after the first argument nothing is an option
      {{"grep", "--color", "x"}, {}, -1, "grep --color x"},
      // a switch may stand before the file -e waits for; the file ends them
      {{"-e", "--exclude=a", "f", "x"}, {"a"}, -1, "x"},
      {{"-e", "f", "--exclude=a", "x"}, {}, -1, "--exclude=a x"},
      {{"echo", "--bogus", "--max-depth=x"}, {}, -1, "echo --bogus --max-depth=x"},
  };
  for (const auto& C : Cases) {
    std::string Joined;
    for (const auto& A : C.Args) Joined += "[" + A + "]";
    SCOPED_TRACE(Joined);
    EXPECT_EQ(Parse(C.Args), C.Err);
    EXPECT_EQ(Options.Failed, 0);
    EXPECT_EQ(Options.Excludes, C.Excludes);
    EXPECT_EQ(Options.MaxDepth, C.MaxDepth);
    EXPECT_STREQ(Settings.Command, C.Command.c_str());
    EXPECT_EQ(Text(Settings.StartDir), C.StartDir);
    EXPECT_EQ(Settings.Verbose, C.Verbose);
  }
  Parse({"-e", "f", "--exclude=a", "x"});
  EXPECT_EQ(Text(Settings.CheckFile), "f");
}

TEST(LongOptions, EachFlagSetsItsOwnField) {
  Parse({"--help", "--version", "--one-file-system", "--dry-run", "--keep-going", "--fail-fast",
         "--summary", "--min-depth=2"});
  EXPECT_EQ(Options.Failed, 0);
  EXPECT_EQ(Options.Help, 1);
  EXPECT_EQ(Options.Version, 1);
  EXPECT_EQ(Options.OneFileSystem, 1);
  EXPECT_EQ(Options.DryRun, 1);
  EXPECT_EQ(Options.KeepGoing, 1);
  EXPECT_EQ(Options.FailFast, 1);
  EXPECT_EQ(Options.Summary, 1);
  EXPECT_EQ(Options.MinDepth, 2);
  EXPECT_EQ(Options.Print, 0);
  Parse({"--print"});
  EXPECT_TRUE(Printing());
  EXPECT_EQ(PrintEnd(), '\n');
  Parse({"--print0"});
  EXPECT_EQ(PrintEnd(), '\0');
  Parse({"-v", "x"});
  EXPECT_FALSE(Printing());
}

TEST(LongOptions, ARefusedOneSaysWhyAndEndsTheReading) {
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      // no prefixes, however unique
      {{"--exc=a", "x"}, "ramble: unknown option '--exc'; did you mean '--exclude'?\n"},
      {{"--one-file", "x"},
       "ramble: unknown option '--one-file'; did you mean '--one-file-system'?\n"},
      {{"--exlude=a", "x"}, "ramble: unknown option '--exlude'; did you mean '--exclude'?\n"},
      {{"--dryrun", "x"}, "ramble: unknown option '--dryrun'; did you mean '--dry-run'?\n"},
      {{"--frobnicate", "x"}, "ramble: unknown option '--frobnicate'\n"},
      {{"--x", "x"}, "ramble: unknown option '--x'\n"},
      {{"--=a", "x"}, "ramble: unknown option '--'\n"},
      {{"--Exclude=a", "x"}, "ramble: unknown option '--Exclude'; did you mean '--exclude'?\n"},
      {{"--EXCLUDE=a", "x"}, "ramble: unknown option '--EXCLUDE'; did you mean '--exclude'?\n"},
      {{"--DRY-RUN", "x"}, "ramble: unknown option '--DRY-RUN'; did you mean '--dry-run'?\n"},
      {{"--dry-run=yes", "x"}, "ramble: option '--dry-run' takes no value\n"},
      {{"--help=", "x"}, "ramble: option '--help' takes no value\n"},
      {{"--max-depth"}, "ramble: option '--max-depth' needs a value (N)\n"},
      {{"-v", "--exclude"}, "ramble: option '--exclude' needs a value (GLOB)\n"},
      {{"--exclude=", "x"}, "ramble: option '--exclude' takes a glob, not an empty text\n"},
      {{"--exclude", "", "x"}, "ramble: option '--exclude' takes a glob, not an empty text\n"},
  };
  for (const auto& [Args, Err] : Cases) {
    SCOPED_TRACE(Args[0]);
    EXPECT_EQ(Parse(Args), Err);
    EXPECT_EQ(Options.Failed, 1);
    EXPECT_STREQ(Settings.Command, "") << "nothing after the refused option is read";
  }
  const char* const Numbers[] = {"x",  "-1", "99999999999", "2147483648", "",
                                 "+1", " 1", "1x",          "0x10",       "1.5"};
  for (const char* Number : Numbers) {
    for (const char* Name : {"max-depth", "min-depth"}) {
      SCOPED_TRACE(std::string(Name) + "=" + Number);
      EXPECT_EQ(Parse({std::string("--") + Name + "=" + Number, "x"}),
                std::string("ramble: option '--") + Name +
                    "' takes a whole number from 0 to 2147483647, not '" + Number + "'\n");
      EXPECT_EQ(Options.Failed, 1);
    }
  }
}

struct GlobCase {
  const char* Glob;
  std::string Text;
  bool Slashes, Matches;
};

TEST(Glob, MatchesAsFnmatchDoes) {
  const std::string Long(250, 'a');
  const GlobCase Cases[] = {
      {"*", "abc", false, true},
      {"*", "", false, true},
      {"a*", "abc", false, true},
      {"*c", "abc", false, true},
      {"a*c", "ac", false, true},
      {"a*b*c", "axxbyyc", false, true},
      {"a*d", "abc", false, false},
      {"*.js", "x.json", false, false},
      {"?", "a", false, true},
      {"?", "", false, false},
      {"??", "a", false, false},
      {"a?c", "abc", false, true},
      {"abc", "abcd", false, false},
      {"", "", false, true},
      {"[abc]", "b", false, true},
      {"[abc]", "d", false, false},
      {"[!abc]", "d", false, true},
      {"[!abc]", "a", false, false},
      {"[^a]", "b", false, true},
      {"[a-c]x", "bx", false, true},
      {"[a-c]", "d", false, false},
      {"[0-9][0-9]", "42", false, true},
      // a ']' first is one of the set, a '-' last is itself
      {"[]]", "]", false, true},
      {"[]a]", "a", false, true},
      {"[!]]", "]", false, false},
      {"[!]]", "x", false, true},
      {"[a-]", "-", false, true},
      // an unclosed '[' is a byte like any other
      {"[", "[", false, true},
      {"[ab", "[ab", false, true},
      {"[ab", "a", false, false},
      {"*[", "x[", false, true},
      {"[*", "[xyz", false, true},
      // '?' and a set take one character, however many bytes it holds; a
      // byte that begins no character is one of its own
      {"caf?", "caf\xc3\xa9", false, true},
      {"caf??", "caf\xc3\xa9", false, false},
      {"caf[\xc3\xa8\xc3\xa9]", "caf\xc3\xa9", false, true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", false, true},
      {"*[!\xc3\xa9]", "\xc3\xa9", false, false},
      {"?\xf0\x9f\x93\xa6", "\xe2\x82\xac\xf0\x9f\x93\xa6", false, true},
      {"a?b", "a\xff" "b", false, true},
      {"a?b", "a\xc3" "b", false, true},
      {"[\xc3\xa9]", "\xc3", false, false},
      // bytes as they are: the host folds names where its names fold
      {"Node_Modules", "node_modules", false, false},
      {"[a-z]", "Q", false, false},
      // a path: * and ? never match '/', '\' in the glob stands for it
      {"packages/*/dist", "packages/a/dist", true, true},
      {"packages/*/dist", "packages/a/b/dist", true, false},
      {"packages/*/dist", "x/packages/a/dist", true, false},
      {"packages/*", "packages/a/b", true, false},
      {"packages/*", "packages/a", true, true},
      {"*/dist", "a/dist", true, true},
      {"*", "a/b", true, false},
      {"a?b", "a/b", true, false},
      {"a[/]b", "a/b", true, false},
      {"a[!x]b", "a/b", true, false},
      {"packages\\*\\dist", "packages/x/dist", true, true},
      {"a//b", "a/b", true, false},
      // a '/' first ties the glob to the start folder
      {"/build", "build", true, true},
      {"/build", "a/build", true, false},
      {"/*/dist", "a/dist", true, true},
      // as fast as the name is long, whatever the stars
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", Long, false, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*", Long, false, true},
      {"x/*a*a*a*a*a*a*a*a*a*a*a*b", "x/" + Long, true, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Glob) + " against " + C.Text.substr(0, 40) +
                 (C.Slashes ? " (path)" : ""));
    EXPECT_EQ(MatchesGlob(C.Glob, C.Text.c_str(), C.Slashes), C.Matches);
  }
}

TEST(Glob, AGlobWithASlashIsMatchedAgainstThePathBelowTheStart) {
  Options = LongOptionSettings{};
  Options.Excludes = {"node_modules", "packages/*/dist"};
  EXPECT_TRUE(IsExcluded("node_modules", "node_modules"));
  EXPECT_TRUE(IsExcluded("node_modules", "a/b/node_modules"));
  EXPECT_TRUE(IsExcluded("dist", "packages/p1/dist"));
  EXPECT_FALSE(IsExcluded("dist", "dist"));
  EXPECT_FALSE(IsExcluded("dist", "other/p1/dist"));
  EXPECT_FALSE(IsExcluded("packages", "packages"));
  Options = LongOptionSettings{};
}

// A '/' at the end, as git and fd users write a folder's glob, is dropped:
// the glob would otherwise match nothing, and the command run in every
// folder it was given to leave out.
TEST(Glob, ASlashAtTheEndOfAGlobIsDropped) {
  Parse({"--exclude=node_modules/", "--exclude=packages/*/dist//", "--exclude=/b/",
                       "--exclude=/", "x"});
  EXPECT_EQ(Options.Excludes,
            (std::vector<std::string>{"node_modules", "packages/*/dist", "/b", "/"}));
  EXPECT_TRUE(IsExcluded("node_modules", "a/node_modules"));
  EXPECT_TRUE(IsExcluded("dist", "packages/p1/dist"));
  EXPECT_TRUE(IsExcluded("b", "b"));
  EXPECT_FALSE(IsExcluded("b", "a/b"));
  Options = LongOptionSettings{};
}

}  // namespace
