// The directory tests -m, -M and -e through the built program.
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using DirTest = CliTest;
using Dirs = std::vector<std::string>;

// Three folders are walked, WORK, LIB and DOC, but only LIB's Makefile has the rule, so one
// command is logged while the total still says 3.
TEST_F(DirTest, MakeModeWithTheDefaultCommand) {
  MakeDirs({"WORK/LIB", "WORK/DOC"});
  // The comment line ahead of the rule must not keep it from being found.
  WriteFile("WORK/LIB/Makefile", "# lib\nclean:\n\trm -f *.o\n");
  RunResult R = Ramble({"-v", "-d", "-m", "clean"}, "WORK", {{"PATH", Base + "/nobin"}});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(LoggedDirs(), Dirs{"WORK/LIB"});
  EXPECT_EQ(Log().at(0).Command, "make clean");
  EXPECT_EQ(R.Out.substr(0, 8), "debug=1\n");
  EXPECT_NE(R.Out.find("C:\\WORK\\LIB->make clean\n"), std::string::npos);
  // Both texts compared by position are 8 characters long, newline included; the debug line has to
  // come first and the total last.
  EXPECT_EQ(R.Out.substr(R.Out.size() - 8), "Total 3\n") << "every folder offered counts";
}

TEST_F(DirTest, EachModeRunsOnlyWhereTheTestHolds) {
  MakeDirs({"a", "b", "c", "d", "e"});
  WriteFile("a/Makefile", "all:\n");
  // the file of -m is Makefile exactly, and a name is compared case by case
  WriteFile("e/makefile", "all:\n");
  WriteFile("b/Makefile", "lib: x\n");
  WriteFile("b/mk.dos", "lib: x\n");
  WriteFile("c/flag", "");
  // A folder named flag does not satisfy -e, so only c, where flag is a file, is expected.
  MakeDirs({"d/flag"});
  // Where is compared in order, and Command must be the same in each of those folders.
  struct Case {
    std::vector<std::string> Args;
    Dirs Where;
    std::string Command;
  };
  const Case Cases[] = {
      {{"-m", "all", "echo", "x"}, {"a"}, "echo x"},
      {{"-m", "lib"}, {"b"}, "make lib"},
      {{"-M", "mk.dos", "lib", "make", "-f", "mk.dos", "lib"}, {"b"}, "make -f mk.dos lib"},
      {{"-e", "flag", "ls"}, {"c"}, "ls"},
      {{"-e", "Makefile", "-v"}, {"a", "b"}, "-v"},
      // the last test switch decides
      {{"-e", "-m", "all", "ls"}, {"a"}, "ls"},
      {{"-m", "-M", "mk.dos", "lib", "ls"}, {"b"}, "ls"},
      {{"-m", "-e", "mk.dos", "lib"}, {"b"}, "make lib"},
  };
  for (const auto& C : Cases) {
    // Each case must be judged on its own records, not on those of the case before.
    std::remove(LogPath().c_str());
    RunResult R = Ramble(C.Args, "", {{"PATH", Base + "/nobin"}});
    EXPECT_EQ(R.Status, 0) << C.Args[0] << " " << C.Args[1];
    EXPECT_EQ(LoggedDirs(), C.Where) << C.Args[0] << " " << C.Args[1];
    // With an empty log this loop checks nothing; the comparison of folders above catches that, as
    // no case expects an empty list.
    for (const auto& Rec : Log()) EXPECT_EQ(Rec.Command, C.Command);
  }
}

TEST_F(DirTest, ANamedMakefileWithoutACommandShowsTheUsage) {
  // -M takes both mk and all, leaving no command, and unlike -m it does not fall back on make.
  RunResult R = Ramble({"-M", "mk", "all"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_NE(R.Err.find("Usage: [switches] command [args]"), std::string::npos);
}

}  // namespace
