// ParseArgs over the command lines whose handling is easy to get wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "invocation/settings.h"
#include "parse_support.h"

namespace {

// One command line and the settings it must leave behind. In CheckFile and Rule the text
// "(absent)" stands for a null pointer, as Text turns null into it, so a value never given differs
// from an empty one. The rows show how the numbers go together: -e alone gives CheckState 2, while
// -m and -M both give 3 and differ in MakeMode, 2 and 1.
struct Expected {
  std::vector<std::string> Args;
  std::string Command;
  int Verbose, Help, MakeMode, CheckState;
  std::string CheckFile, Rule;
};

// Switches end at the first argument that is none: {"echo", "-v"} leaves Verbose 0 and makes the
// command "echo -v". What is left is joined with single blanks, so an empty argument in the middle
// shows as two blanks in a row, while one at the front adds nothing.
TEST(ParseArgs, FillsSettingsFromTheCommandLine) {
  const Expected Cases[] = {
      {{}, "", 0, 0, 0, 0, "(absent)", "(absent)"},
      {{"-v", "echo", "x"}, "echo x", 1, 0, 0, 0, "(absent)", "(absent)"},
      {{"echo", "-v"}, "echo -v", 0, 0, 0, 0, "(absent)", "(absent)"},
      {{"-help", "-verbose"}, "", 1, 1, 0, 0, "(absent)", "(absent)"},
      {{"-?"}, "", 0, 1, 0, 0, "(absent)", "(absent)"},
      {{"-m", "clean"}, "make clean", 0, 0, 2, 3, "Makefile", "clean"},
      {{"-m", "clean", "echo", "x"}, "echo x", 0, 0, 2, 3, "Makefile", "clean"},
      {{"-M", "makefile.dos", "lib", "make", "-f", "makefile.dos", "lib"},
       "make -f makefile.dos lib", 0, 0, 1, 3, "makefile.dos", "lib"},
      {{"-M", "f", "r"}, "", 0, 0, 1, 3, "f", "r"},
      {{"-M", "-v", "f", "r", "cmd"}, "cmd", 1, 0, 1, 3, "f", "r"},
      {{"-e", "foo", "dir"}, "dir", 0, 0, 0, 2, "foo", "(absent)"},
      {{"-e", "foo"}, "", 0, 0, 0, 2, "foo", "(absent)"},
      // -M after -m: the first two arguments are file and rule, no default command.
      {{"-m", "-M", "f", "r"}, "", 0, 0, 1, 3, "f", "r"},
      // -m after -M or -e: the file is "Makefile", the first argument the rule.
      {{"-M", "-m", "all"}, "make all", 0, 0, 2, 3, "Makefile", "all"},
      {{"-e", "-m", "all", "ls"}, "ls", 0, 0, 2, 3, "Makefile", "all"},
      // -e after -m keeps MakeMode 2: file, rule, and the default command.
      {{"-m", "-e", "f", "r"}, "make r", 0, 0, 2, 3, "f", "r"},
      {{"echo", "", "x"}, "echo  x", 0, 0, 0, 0, "(absent)", "(absent)"},
      {{"", "echo"}, "echo", 0, 0, 0, 0, "(absent)", "(absent)"},
      {{"echo", "a b"}, "echo a b", 0, 0, 0, 0, "(absent)", "(absent)"},
  };
  for (const auto& C : Cases) {
    std::string Joined;
    // The brackets keep the borders of the arguments visible in a failure: {"echo", "a b"} gives
    // [echo][a b], and an empty argument gives [].
    for (const auto& A : C.Args) Joined += "[" + A + "]";
    SCOPED_TRACE(Joined);
    Parse(C.Args);
    EXPECT_EQ(Settings.Command, C.Command);
    EXPECT_EQ(Settings.Verbose, C.Verbose);
    EXPECT_EQ(Settings.Help, C.Help);
    EXPECT_EQ(Settings.MakeMode, C.MakeMode);
    EXPECT_EQ(Settings.CheckState, C.CheckState);
    EXPECT_EQ(Text(Settings.CheckFile), C.CheckFile);
    EXPECT_EQ(Text(Settings.Rule), C.Rule);
    EXPECT_EQ(Settings.CommandTooLong, 0);
  }
}

TEST(ParseArgs, SwitchesWithoutValues) {
  Parse({"-o", "-n", "-l", "x"});
  EXPECT_EQ(Settings.DupOutput, 1);
  EXPECT_EQ(Settings.NoRecurse, 1);
  EXPECT_EQ(Settings.LeavesOnly, 1);
  EXPECT_EQ(Settings.Verbose, 0);
}

// The expected levels are the third character's code less 48, with 1 wherever that is not
// positive: '7' gives 7, 'x' gives 120 - 48 = 72, '!' gives 33 - 48 = -15 and so 1. "-d12" is 1
// because the '2' is not read.
TEST(ParseArgs, DebugLevelComesFromTheThirdCharacter) {
  const std::pair<std::string, int> Cases[] = {
      {"-d", 1}, {"-d0", 1}, {"-d1", 1}, {"-d7", 7}, {"-d12", 1}, {"-dx", 72}, {"-d!", 1},
  };
  for (const auto& [Arg, Level] : Cases) {
    Parse({Arg, "x"});
    EXPECT_EQ(Settings.Debug, Level) << Arg;
  }
}

TEST(ParseArgs, ValuesOfSAndPAreTakenWhateverTheyLookLike) {
  Parse({"-s", "-v", "echo"});
  EXPECT_EQ(Text(Settings.StartDir), "-v");
  EXPECT_EQ(Settings.Verbose, 0);
  EXPECT_STREQ(Settings.Command, "echo");

  Parse({"-p", "12", "Foo", "-v", "x"});
  // Only the first character of the number counts, so "12" is segment 1.
  EXPECT_EQ(Settings.SegNum, 1);
  EXPECT_EQ(Text(Settings.SegStr), "Foo");
  EXPECT_EQ(Settings.Verbose, 1) << "consuming values does not end the switches";

  Parse({"-p", "", "Foo", "x"});
  // The first character of an empty text is its NUL, and 0 - 48 is -48.
  EXPECT_EQ(Settings.SegNum, -48);

  // only the letter after the dash counts: the rest of the word is no value
  Parse({"-vn", "-sdocs", "x", "echo"});
  EXPECT_EQ(Settings.Verbose, 1);
  EXPECT_EQ(Settings.NoRecurse, 0);
  EXPECT_EQ(Text(Settings.StartDir), "x");
  EXPECT_STREQ(Settings.Command, "echo");
}

// Parse starts each run from fresh settings, so a null here was left by this command line and is
// no remainder of the one before.
TEST(ParseArgs, MissingValuesAreNeverReadPastTheVector) {
  Parse({"-s"});
  EXPECT_EQ(Settings.StartDir, nullptr);

  Parse({"-p"});
  EXPECT_EQ(Settings.SegNum, 0);
  EXPECT_EQ(Settings.SegStr, nullptr);

  Parse({"-p", "2"});
  EXPECT_EQ(Settings.SegNum, 2);
  EXPECT_EQ(Settings.SegStr, nullptr);
  EXPECT_STREQ(Settings.Command, "");
}

TEST(ParseArgs, UnrecognisedSwitchesAreReportedAndIgnored) {
  EXPECT_EQ(Parse({"-x", "echo"}), "ignoring unrecognized switch \"-x\"\n");
  EXPECT_STREQ(Settings.Command, "echo");
  EXPECT_EQ(Parse({"-V", "-H"}),
            "ignoring unrecognized switch \"-V\"\nignoring unrecognized switch \"-H\"\n");
  EXPECT_EQ(Parse({"--", "x"}), "ignoring unrecognized switch \"--\"\n");
  // The lone dash has a NUL where its letter would be, and the message carries that NUL. The
  // length 34 is given because a std::string made from the literal alone would end there.
  EXPECT_EQ(Parse({"-", "x"}), std::string("ignoring unrecognized switch \"-\0\"\n", 34));
  EXPECT_EQ(Settings.Help, 0);
  // -f is no switch of ours, so r becomes the file and cmd the rule.
  EXPECT_EQ(Parse({"-M", "-f", "r", "cmd"}), "ignoring unrecognized switch \"-f\"\n");
  EXPECT_EQ(Text(Settings.CheckFile), "r");
  EXPECT_EQ(Text(Settings.Rule), "cmd");
  EXPECT_STREQ(Settings.Command, "");
}

// The buffer holds 255 characters: 200 + a blank + 54 fits exactly, and 55 makes 256.
TEST(ParseArgs, ATemplateOverTheBufferIsMarkedNotCut) {
  Parse({std::string(200, 'a'), std::string(54, 'b')});
  EXPECT_EQ(std::string(Settings.Command).size(), 255u);
  EXPECT_EQ(Settings.CommandTooLong, 0);

  Parse({std::string(200, 'a'), std::string(55, 'b')});
  EXPECT_EQ(Settings.CommandTooLong, 1);
  // The argument that did not fit is left out whole, with its blank; the ones before it stay.
  EXPECT_EQ(std::string(Settings.Command), std::string(200, 'a'));

  Parse({std::string(300, 'a')});
  EXPECT_EQ(Settings.CommandTooLong, 1);

  Parse({"-m", std::string(250, 'r')});
  // The default command counts too: "make " is 5 characters, so a rule of 250 is the longest that
  // fits.
  EXPECT_STREQ(Settings.Command, ("make " + std::string(250, 'r')).c_str());
  Parse({"-m", std::string(251, 'r')});
  EXPECT_EQ(Settings.CommandTooLong, 1);
}

}  // namespace
