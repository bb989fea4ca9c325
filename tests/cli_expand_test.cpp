// Special arguments through the built program: what reaches the interpreter,
// and the expansions that are refused before anything runs.
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using Expansion = CliTest;

TEST_F(Expansion, EachDirectoryGetsItsOwnTexts) {
  MakeDirs({"Orbit/Src/lib"});
  RunResult R = Ramble({"-p", "1", "Foo", "-s", "C:\\Orbit", "-M", "mk", "all", "run", "%d",
                        "%p", "%i", "%s", "%m", "%r", "100%%"},
                       "Orbit/Src");
  EXPECT_EQ(R.Status, 0);
  EXPECT_TRUE(Log().empty()) << "no folder has the file mk";
  WriteFile("Orbit/Src/mk", "all:\n");
  Ramble({"-p", "1", "Foo", "-s", "C:\\Orbit", "-M", "mk", "all", "echo", "%d", "%p", "%i", "%s",
          "%m", "%r", "100%%"},
         "Orbit/Src");
  EXPECT_EQ(Log(), (std::vector<Record>{
                       {Tree("Orbit/Src"), "echo C: \\Foo\\Src \\Orbit\\Src \\Orbit mk all 100%"}}));
}

TEST_F(Expansion, AnUnrecognisedCodeIsReportedAndTheCommandStillRuns) {
  RunResult R = Ramble({"-n", "echo %x"});
  EXPECT_EQ(R.Err, "ignoring unrecognized special arg \"%x\"\n");
  EXPECT_EQ(R.Out, "%x\n");
  // once for every folder it runs in
  MakeDirs({"a"});
  R = Ramble({"echo %x"});
  EXPECT_EQ(R.Err, "ignoring unrecognized special arg \"%x\"\n"
                   "ignoring unrecognized special arg \"%x\"\n");
}

// The segments are counted on through the rest of the command, and the last
// runs up to its next backslash, so it takes the rest of the line with it;
// only the first character of the number counts, 0 changes nothing, and a
// letter counts high (x is 72, beyond every backslash here).
TEST_F(Expansion, WhatTheSegmentOfPTakes) {
  MakeDirs({"Orbit/Src"});
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      {{"-p", "2", "X", "printf %%s '%p'"}, "printf %s '\\Orbit\\X"},
      {{"-p", "3", "X", "echo %p a\\b\\c"}, "echo \\Orbit\\Src a\\X\\c"},
      {{"-p", "12", "X", "echo %p"}, "echo \\X\\Src"},
      {{"-p", "0", "X", "echo %p"}, "echo \\Orbit\\Src"},
      {{"-p", "x", "X", "echo %p"}, "echo \\Orbit\\Src"},
  };
  for (const auto& [Switches, Command] : Cases) {
    std::remove(LogPath().c_str());
    std::vector<std::string> Args{"-n"};
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    Ramble(Args, "Orbit/Src");
    ASSERT_EQ(Log().size(), 1u) << Switches[1];
    EXPECT_EQ(Log()[0].Command, Command) << Switches[1];
  }
}

TEST_F(Expansion, ACommandThatWouldNotFitNeverRuns) {
  std::string Long(123, 'a');
  MakeDirs({Long, Long + "/" + "b"});
  RunResult R = Ramble({"-v", "echo %p %p"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command for C:\\" + Long + "\\b is longer than 255 characters; aborting ramble\n");
  EXPECT_EQ(LoggedDirs(), (std::vector<std::string>{"", Long}));
  EXPECT_EQ(R.Out.find("\\b->"), std::string::npos) << "no echo for the refused command";
}

TEST_F(Expansion, ExpansionsThatNeverEndAreStopped) {
  MakeDirs({"x%p"});
  RunResult R = Ramble({"echo %p"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command for C:\\x%p is longer than 255 characters; aborting ramble\n");
  EXPECT_EQ(LoggedDirs(), std::vector<std::string>{""});

  std::remove(LogPath().c_str());
  WriteFile("%m", "");
  R = Ramble({"-n", "-e", "%m", "echo %m"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command for C:\\ never stops expanding; aborting ramble\n");
  EXPECT_TRUE(Log().empty());

  R = Ramble({"-n", "-p", "1", "%p", "echo %p"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command for C:\\ is longer than 255 characters; aborting ramble\n");
}

TEST_F(Expansion, DriveOfAStartFolderTypedWithoutOne) {
  MakeDirs({"src"});
  Ramble({"-n", "-s", "src", "echo %d%p"});
  Ramble({"-n", "-s", "", "echo %d."});
  Ramble({"-n", "-s", "D:", "echo %d."});
  EXPECT_EQ(Log(), (std::vector<Record>{{Tree("src"), "echo C:src"},
                                        {Tree(), "echo C:."},
                                        {DriveD(), "echo D:."}}));
}

}  // namespace
