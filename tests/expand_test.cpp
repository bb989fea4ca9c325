// The special-argument expansion, as a table of template, settings and folder
// against the command it gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command/expand.h"
#include "invocation/settings.h"

namespace {

// A null text means that the setting is not given, which differs from an empty one: "%r" stays in
// the command for a null Rule and vanishes for "".
struct Setup {
  int SegNum = 0;
  const char* SegStr = nullptr;
  const char* StartDir = nullptr;
  const char* CheckFile = nullptr;
  const char* Rule = nullptr;
  int Debug = 0;
};

// Command is filled only when Status is Done; otherwise it is empty, whatever the buffer holds.
struct Outcome {
  ExpandStatus Status;
  std::string Command;
  std::string Err;
};

Setup Seg(int Num, const char* Str) { return {.SegNum = Num, .SegStr = Str}; }

// Runs one expansion on fresh global Settings, so no case sees what an earlier one left behind.
// The initial folder is the same for all of them.
Outcome Expand(const std::string& Template, const char* CurrDir, const Setup& S = {}) {
  Settings = RunSettings{};
  // strcpy checks no length, so a template has to fit the command buffer with its terminator.
  std::strcpy(Settings.Command, Template.c_str());
  std::strcpy(Settings.InitDir, "C:\\Init\\Dir");
  Settings.SegNum = S.SegNum;
  Settings.SegStr = S.SegStr;
  Settings.StartDir = S.StartDir;
  Settings.CheckFile = S.CheckFile;
  Settings.Rule = S.Rule;
  Settings.Debug = S.Debug;
  char OutBuf[BufLen];
  // The buffer starts out full of a visible letter, so that a missing terminator or an unwritten
  // byte shows up in the result.
  std::memset(OutBuf, 'Z', sizeof OutBuf);
  testing::internal::CaptureStderr();
  ExpandStatus Status = ExpandSpecialArgs(CurrDir, OutBuf);
  std::string Err = testing::internal::GetCapturedStderr();
  return {Status, Status == ExpandStatus::Done ? std::string(OutBuf) : std::string(), Err};
}

// Segment 1 of this folder is "Orbit" and segment 2 is "Src"; the segment numbers in the tests
// refer to these.
constexpr const char* Src = "C:\\Orbit\\Src";

struct Case {
  const char* Template;
  const char* CurrDir;
  Setup With;
  const char* Expected;
};

TEST(ExpandSpecialArgs, ReplacesEachCode) {
  // Segments are counted along the backslashes of the command from the inserted path on, not
  // within the folder alone. In "\Orbit\Src and C:\x" segment 2 is "Src and C:", so "Foo" gives
  // "\Orbit\Foo\x". Inserted text is scanned again, but the percent sign left by a pair is not:
  // "%%p" gives "%p" and stops there.
  const Case Cases[] = {
      // segment substitution
      {"echo S:%p", Src, Seg(1, "Foo"), "echo S:\\Foo\\Src"},
      {"echo S:%p", Src, Seg(1, "\\Foo"), "echo S:\\Foo\\Src"},
      {"echo S:%p", Src, Seg(1, "LongerName"), "echo S:\\LongerName\\Src"},
      {"echo S:%p", Src, Seg(2, "Foo"), "echo S:\\Orbit\\Foo"},
      {"echo S:%p", Src, Seg(1, ""), "echo S:\\\\Src"},
      {"echo S:%p", Src, Seg(1, "\\"), "echo S:\\\\Src"},
      {"echo S:%p", Src, Seg(0, "Foo"), "echo S:\\Orbit\\Src"},
      {"echo S:%p", Src, Seg(-3, "Foo"), "echo S:\\Orbit\\Src"},
      {"echo %p and C:\\x", Src, Seg(2, "Foo"), "echo \\Orbit\\Foo\\x"},
      {"echo %p C:\\x\\y", Src, Seg(3, "Foo"), "echo \\Orbit\\Src C:\\Foo\\y"},
      {"echo S:%p x", Src, Seg(3, "Foo"), "echo S:\\Orbit\\Src x"},
      {"copy %p\\x.c D:%p", Src, Seg(2, "Foo"), "copy \\Orbit\\Foo\\x.c D:\\Orbit\\Foo"},
      {"echo %p \\\\srv\\x", Src, Seg(3, "Foo"), "echo \\Orbit\\Src \\Foo\\x"},
      {"echo %p \\\\srv\\x", Src, Seg(3, "\\Foo"), "echo \\Orbit\\Src \\Foo\\srv\\x"},
      // an empty last segment gets the text appended
      {"echo %p", "C:\\", Seg(1, "Foo"), "echo \\Foo"},
      {"echo %p\\", Src, Seg(3, "Foo"), "echo \\Orbit\\Src\\Foo"},
      // percent pairs and unrecognised codes
      {"echo 100%% done", Src, {}, "echo 100% done"},
      {"%%%%", Src, {}, "%%"},
      {"%%p", Src, {}, "%p"},
      {"%%%p", Src, {}, "%\\Orbit\\Src"},
      // drives and roots
      {"%d", "D:\\a\\b", {}, "D:"},
      {"cd %d%p", "D:\\a\\b", {}, "cd D:\\a\\b"},
      {"echo %p done", "C:\\", {}, "echo \\ done"},
      {"echo %d", "d:src", {}, "echo d:"},
      {"echo %d%p", "src", {}, "echo C:src"},
      {"echo %i", Src, {}, "echo \\Init\\Dir"},
      // short and empty inserted texts
      {"make %r now", Src, {.Rule = "a"}, "make a now"},
      {"make x%r now", Src, {.Rule = ""}, "make x now"},
      {"echo [%s] now", Src, {.StartDir = "D:"}, "echo [] now"},
      {"%s", Src, {.StartDir = "D:\\src"}, "\\src"},
      {"%s", Src, {.StartDir = "D:src"}, "src"},
      {"%r", Src, {.Rule = "x:y"}, "y"},
      {"%m %r", Src, {.CheckFile = "Makefile", .Rule = "clean"}, "Makefile clean"},
      {"echo %s %m %r", Src, {}, "echo %s %m %r"},
      // inserted texts are scanned again
      {"%p", "C:\\100%d", {}, "\\100C:"},
      {"%p", "C:\\a%%b", {}, "\\a%b"},
      {"[%r]", Src, {.CheckFile = "f", .Rule = "%m%m"}, "[ff]"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Template) + " in " + C.CurrDir);
    Outcome Got = Expand(C.Template, C.CurrDir, C.With);
    EXPECT_EQ(Got.Status, ExpandStatus::Done);
    EXPECT_EQ(Got.Command, C.Expected);
    // Codes whose setting is not given stay in the command without a message, unlike unknown
    // codes.
    EXPECT_EQ(Got.Err, "");
  }
}

TEST(ExpandSpecialArgs, ReportsUnrecognisedCodesAndKeepsThem) {
  Outcome Got = Expand("echo %x %p", Src);
  EXPECT_EQ(Got.Command, "echo %x \\Orbit\\Src");
  EXPECT_EQ(Got.Err, "ignoring unrecognized special arg \"%x\"\n");

  Got = Expand("echo 50%", Src);
  EXPECT_EQ(Got.Command, "echo 50%");
  // A percent sign at the very end takes the terminator as its code, and the message contains that
  // NUL. The explicit length of 39 keeps it in the expected text, which would otherwise end there.
  EXPECT_EQ(Got.Err, std::string("ignoring unrecognized special arg \"%\0\"\n", 39));

  Got = Expand("%D %P", Src);
  EXPECT_EQ(Got.Command, "%D %P") << "code letters are lower case";
  EXPECT_EQ(Got.Err, "ignoring unrecognized special arg \"%D\"\n"
                     "ignoring unrecognized special arg \"%P\"\n");

  Got = Expand("%P%", Src);
  EXPECT_EQ(Got.Command, "%P%");
  // Two messages of 39 bytes each.
  EXPECT_EQ(Got.Err, std::string("ignoring unrecognized special arg \"%P\"\n"
                                 "ignoring unrecognized special arg \"%\0\"\n", 78));

  // before a character of several bytes, its first byte alone
  Got = Expand("echo %\xc3\xa9", Src);
  EXPECT_EQ(Got.Command, "echo %\xc3\xa9");
  EXPECT_EQ(Got.Err, "ignoring unrecognized special arg \"%\xc3\"\n");
}

TEST(ExpandSpecialArgs, WorkedExampleTracesAtLevelFive) {
  Outcome Got = Expand("echo S:%p", Src, {.SegNum = 1, .SegStr = "Foo", .Debug = 5});
  EXPECT_EQ(Got.Command, "echo S:\\Foo\\Src");
  // Cp is the command from the code onwards, so "echo S:" does not appear. The path goes in first,
  // and segment 1 of the result is replaced after that.
  EXPECT_EQ(Got.Err,
            "ReplacePath: At entry, CurrDir=C:\\Orbit\\Src, Cp=%p\n"
            "ReplacePath: At exit, Cp=\\Orbit\\Src\n"
            "ReplacePathSeg: OStr=\\Orbit\\Src\n"
            "Leaving ReplacePathSeg: OStr=\\Foo\\Src\n");
}

TEST(ExpandSpecialArgs, OtherDebugLevelsTraceOnlyReplacePath) {
  // Levels on both sides of 5 show that the segment trace belongs to level 5 exactly, not to 5 and
  // above.
  for (int Level : {1, 4, 6}) {
    Outcome Got = Expand("a %r b", Src, {.SegNum = 1, .SegStr = "Foo", .Rule = "R", .Debug = Level});
    // The rule text passes through the same replacement as a folder, so the trace shows it under
    // the name CurrDir.
    EXPECT_EQ(Got.Err,
              "ReplacePath: At entry, CurrDir=R, Cp=%r b\n"
              "ReplacePath: At exit, Cp=R b\n")
        << Level;
    Got = Expand("%p", Src, {.SegNum = 1, .SegStr = "Foo", .Debug = Level});
    EXPECT_EQ(Got.Err.find("ReplacePathSeg"), std::string::npos) << Level;
  }
  EXPECT_EQ(Expand("%p", Src, Seg(1, "Foo")).Err, "");
}

TEST(ExpandSpecialArgs, AResultOver255CharactersIsRefused) {
  // The drive is dropped on insertion, so each "%p" adds 121 characters: two make 242 and fit,
  // three make 363 and do not. In the last case below, 240 and the 10 of "\Orbit\Src" still fit,
  // but the segment text is 10 longer than "Orbit" and makes 260.
  std::string Long = "C:\\" + std::string(120, 'a');
  EXPECT_EQ(Expand("%p%p", Long.c_str()).Status, ExpandStatus::Done);
  EXPECT_EQ(Expand("%p%p%p", Long.c_str()).Status, ExpandStatus::TooLong);
  // exactly 255 fits, 256 does not
  std::string Fill(250, 'x');
  EXPECT_EQ(Expand(Fill + "%r", Src, {.Rule = "12345"}).Command, Fill + "12345");
  EXPECT_EQ(Expand(Fill + "%r", Src, {.Rule = "123456"}).Status, ExpandStatus::TooLong);
  // the segment substitution is bounded as well
  EXPECT_EQ(Expand(std::string(240, 'x') + "%p", Src, Seg(1, "LongerThanOrbit")).Status,
            ExpandStatus::TooLong);
}

TEST(ExpandSpecialArgs, ExpansionsThatNeverEndAreCaught) {
  // grows without bound
  EXPECT_EQ(Expand("echo %p", "C:\\x%p").Status, ExpandStatus::TooLong);
  // The replaced segment brings in a new "%p", so each round inserts the path again and the
  // command grows until the length limit stops it.
  EXPECT_EQ(Expand("echo %p", Src, Seg(1, "%p")).Status, ExpandStatus::TooLong);
  // reproduces itself in place
  EXPECT_EQ(Expand("echo %m", Src, {.CheckFile = "%m"}).Status, ExpandStatus::NeverEnds);
  // "%r" turns into itself at the same length, so the length limit cannot catch it and a status of
  // its own is needed. In the cycle below, "%r" becomes "%mr", and "%m" then leaves "%" once the
  // drive "x:" is dropped, which makes "%r" again.
  EXPECT_EQ(Expand("%r", Src, {.Rule = "%r"}).Status, ExpandStatus::NeverEnds);
  // a cycle through two sources that shrinks and grows again
  EXPECT_EQ(Expand("%r", Src, {.CheckFile = "x:%", .Rule = "%mr"}).Status,
            ExpandStatus::NeverEnds);
  // the same pair of sources eats a finite supply of letters and stops
  Outcome Got = Expand("%rrrrrrrrr", Src, {.CheckFile = "x:%", .Rule = "%m"});
  // Each round turns "%r" into "%m" and that into "%", using up one "r" of the template. When none
  // is left, a lone percent sign remains and the expansion ends, so repeated use of the same
  // sources is not by itself an endless one.
  EXPECT_EQ(Got.Status, ExpandStatus::Done);
  EXPECT_EQ(Got.Command, "%");
}

}  // namespace
