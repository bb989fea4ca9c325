// The main flow through the built program: usage screens, start folders,
// the echo, -o, the interpreter's 255 and the exit statuses.
#include <string>

#include "cli_support.h"
#include "shared_cases.h"

namespace {

const std::string ShortScreen = ShortScreenOf(RAMBLE_EXE);

using Invocation = CliTest;

// One fixture serves all the cases and the log is not cleared between them, so the single check
// after the loop covers every run. A usage screen counts as a failed start: status 1, text on
// standard error, standard output empty.
TEST_F(Invocation, UsageScreens) {
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      {{}, ShortScreen},
      {{"-h", "echo", "x"}, ShortScreen},
      {{"-o", "-h"}, ShortScreen},
      {{"-x", "-?"}, "ignoring unrecognized switch \"-x\"\n" + ShortScreen},
      {{"-help", "-verbose"}, DetailedScreen},
      {{"-v"}, DetailedScreen},
      {{"-M", "f", "r"}, ShortScreen},
      {{"-p", "1"}, ShortScreen},
  };
  for (const auto& [Args, Screen] : Cases) {
    RunResult R = Ramble(Args);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, Screen);
  }
  EXPECT_TRUE(Log().empty()) << "nothing ran";
}

TEST_F(Invocation, RunsOnceInTheStartFolderWithEcho) {
  MakeDirs({"W/sub"});
  RunResult R = Ramble({"-n", "-v", "echo", "hello"}, "W");
  EXPECT_EQ(R.Status, 0);
  // The first line comes from the program and the second from the command it starts, both through
  // one pipe. The order holds only if the echo is written out before the command starts.
  EXPECT_EQ(R.Out, "C:\\W->echo hello\nhello\n");
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(Log(), (std::vector<Record>{{Tree("W"), "echo hello"}}));
}

TEST_F(Invocation, StartFolders) {
  MakeDirs({"sub", "a/b"});
  // MakeDirs builds below the tree of drive C only, so a folder on drive D is made directly.
  mkdir(DriveD("sub").c_str(), 0755);
  struct Case {
    std::string Start, Echo, Dir;
  };
  const Case Cases[] = {
      {"D:", "D:", DriveD()},
      {"d:sub", "d:sub", DriveD("sub")},
      {"D:\\sub", "D:\\sub", DriveD("sub")},
      {"sub", "sub", Tree("sub")},
      {"", "", Tree()},
      {"c:/a/b/..", "c:/a/b/..", Tree("a")},
      {"C:\\..\\..\\a\\.\\b", "C:\\..\\..\\a\\.\\b", Tree("a/b")},
  };
  // Echo is the start folder as typed, Dir the host folder it has to resolve to. In
  // "C:\..\..\a\.\b" each ".." at the root stays at the root, which leaves a/b.
  for (const auto& C : Cases) {
    // The log grows from run to run. Without this, the count of one would fail and record 0 would
    // belong to the first case.
    std::remove(LogPath().c_str());
    RunResult R = Ramble({"-n", "-v", "-s", C.Start, "echo", "x"});
    EXPECT_EQ(R.Status, 0) << C.Start;
    EXPECT_EQ(R.Out, C.Echo + "->echo x\nx\n") << C.Start;
    EXPECT_EQ(R.Err, "") << C.Start;
    EXPECT_EQ(LoggedDirs().size(), 1u) << C.Start;
    EXPECT_EQ(Log().at(0).Dir, C.Dir) << C.Start;
  }
}

TEST_F(Invocation, StartFoldersThatCannotBeEntered) {
  WriteFile("afile", "");
  const std::pair<std::string, std::string> Cases[] = {
      {"q:x", "Can't change to drive Q\n"},
      {"1:x", "Can't change to drive 1\n"},
      {"nope", "Can't change to nope\n"},
      {"D:\\nope", "Can't change to \\nope\n"},
      {"afile", "Can't change to afile\n"},
  };
  // A refused drive is named by its letter in upper case, so q gives Q. For "D:\nope" the drive
  // itself is accepted, so the message holds only the remaining \nope.
  for (const auto& [Start, Message] : Cases) {
    RunResult R = Ramble({"-s", Start, "echo", "x"});
    EXPECT_EQ(R.Status, 1) << Start;
    EXPECT_EQ(R.Err, Message);
    EXPECT_EQ(R.Out, "");
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(Invocation, TheReturnStepGoesBackToTheInitialDrive) {
  MakeDirs({"W"});
  // the run on D: removes C:\W, so each step of the return fails and says so
  RunResult R = Ramble({"-n", "-s", "D:", "rm -r '" + Tree("W") + "'"}, "W");
  // A failed return is reported but does not change the status, since the command itself ran and
  // succeeded.
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "C:\\W: No such file or directory\nFailed to return to drive C\n");
  EXPECT_EQ(LoggedDirs(), std::vector<std::string>{"#"});
}

TEST_F(Invocation, DebugLinesGoToTheirStreams) {
  MakeDirs({"sub"});
  RunResult R = Ramble({"-d", "-n", "-s", "sub", "echo", "x"});
  EXPECT_EQ(R.Out, "debug=1\nx\nTotal 1\n");
  EXPECT_EQ(R.Err, "Changing from C:\\ to sub\n");

  // A failed start still prints its total, and the "Changing" line follows the error instead of
  // preceding it.
  R = Ramble({"-d3", "-s", "nope", "echo", "x"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "debug=3\nTotal 0\n");
  EXPECT_EQ(R.Err, "Can't change to nope\nChanging from C:\\ to nope\n");

  // -n confines the run to the start folder and -l accepts only a leaf. The tree holds sub, so it
  // is no leaf and nothing runs.
  R = Ramble({"-d", "-l", "-n", "echo", "x"});
  EXPECT_EQ(R.Out, "debug=1\nTotal 0\n");
  EXPECT_EQ(Log().size(), 1u) << "only the first run logged";
}

TEST_F(Invocation, DupOutputJoinsStandardErrorToOutput) {
  // -x stands before -o, so it is reported while standard error is still separate. The command
  // inherits the joined streams, which is why its own "err" lands in R.Out.
  RunResult R = Ramble({"-x", "-o", "-n", "echo err 1>&2; echo out"});
  EXPECT_EQ(R.Err, "ignoring unrecognized switch \"-x\"\n");
  EXPECT_EQ(R.Out, "err\nout\n");

  R = Ramble({"-o", "-d", "-s", "nope", "echo", "x"});
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, "debug=1\nCan't change to nope\nChanging from C:\\ to nope\nTotal 0\n");

  // what is said of the command as typed comes before the switch takes
  // effect, what is said of its expansion after
  R = Ramble({"-o", "-n", "echo %x"});
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, "ignoring unrecognized special arg \"%x\"\n%x\n");
  // "echo", a blank and 251 letters make 256 characters, one over the limit.
  R = Ramble({"-o", "-n", "echo", std::string(251, 'x')});
  EXPECT_EQ(R.Err, "Command is longer than 255 characters; aborting ramble\n");
  // The template has only 10 characters, but its expansion needs 5 + 130 + 1 + 130 = 266. The
  // refusal therefore comes from the expansion, when -o is already in effect.
  std::string Long(130, 'a');
  MakeDirs({Long});
  R = Ramble({"-o", "-n", "-s", Long, "echo %p %p"});
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, "Command for " + Long + " is longer than 255 characters; aborting ramble\n");
}

TEST_F(Invocation, TheInterpretersCodeDecides) {
  MakeDirs({"A", "B", "C", "D"});
  // The 254 in A and the killed shell in B do not stop the walk. Only the 255 in C does, so D
  // never reaches the log.
  std::string Command = "case $(pwd) in */C) exit 255;; */A) exit 254;; */B) kill -9 $$;; esac";
  RunResult R = Ramble({"-d", Command});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, "debug=1\n") << "no total after the stop";
  EXPECT_EQ(R.Err, "Shell returned 255; aborting ramble\n");
  EXPECT_EQ(LoggedDirs(), (std::vector<std::string>{"", "A", "B", "C"}));
}

TEST_F(Invocation, Exit255ThroughTheShellAlone) {
  MakeDirs({"A", "B"});
  // With COMSPEC removed the recorder is out of the way and its log stays empty, so the command
  // counts its runs in a file of its own. A single "x" shows that the walk stopped at the tree
  // itself, before A and B. The path is absolute because the command's folder changes.
  std::string Marks = Base + "/marks";
  RunResult R = Ramble({"echo x >> " + Marks + "; exit 255"}, "", {{"COMSPEC", ""}});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Shell returned 255; aborting ramble\n");
  EXPECT_EQ(ReadAll(Marks), "x\n");

  // a COMSPEC that names no file leaves the shell in charge
  R = Ramble({"-n", "echo via sh"}, "", {{"COMSPEC", Base + "/missing"}});
  EXPECT_EQ(R.Out, "via sh\n");
  EXPECT_TRUE(Log().empty());
}

TEST_F(Invocation, ATemplateOver255CharactersIsRefused) {
  RunResult R = Ramble({"-n", "echo", std::string(251, 'x')});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "Command is longer than 255 characters; aborting ramble\n");
  EXPECT_EQ(R.Out, "");
  // One letter fewer gives exactly 255 characters, which must pass and arrive uncut.
  R = Ramble({"-n", "echo", std::string(250, 'x')});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, std::string(250, 'x') + "\n");
}

}  // namespace
