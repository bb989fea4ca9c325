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
