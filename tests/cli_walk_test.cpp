// The walk through the built program, over real folder trees.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using Walk = CliTest;
using Dirs = std::vector<std::string>;

// A folder comes before its subfolders, and its whole subtree before the next sibling: A1 runs
// before B.
TEST_F(Walk, VisitsInPreOrder) {
  MakeDirs({"S/A/A1", "S/B"});
  RunResult R = Ramble({"-v", "true"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "C:\\S->true\nC:\\S\\A->true\nC:\\S\\A\\A1->true\nC:\\S\\B->true\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/A/A1", "S/B"}));
}

// S and A each have a subfolder, so -l passes over them and they appear neither in the echo nor in
// the log.
TEST_F(Walk, LeavesOnly) {
  MakeDirs({"S/A/A1", "S/B"});
  RunResult R = Ramble({"-l", "-v", "true"}, "S");
  EXPECT_EQ(R.Out, "C:\\S\\A\\A1->true\nC:\\S\\B->true\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/A/A1", "S/B"}));
}

TEST_F(Walk, NoRecurseRunsInTheStartFolderOnly) {
  MakeDirs({"S/A/A1", "S/B"});
  Ramble({"-n", "true"}, "S");
  EXPECT_EQ(LoggedDirs(), Dirs{"S"});
}

TEST_F(Walk, AStartFolderThatIsALeafRunsOnceWithItsAbsolutePath) {
  MakeDirs({"L"});
  EXPECT_EQ(Ramble({"-l", "-v", "true"}, "L").Out, "C:\\L->true\n");
  // Without -l a typed start folder is echoed as typed. Under -l the leaf is echoed by its full
  // path, so "L" becomes C:\L.
  EXPECT_EQ(Ramble({"-l", "-v", "-s", "L", "true"}).Out, "C:\\L->true\n");
  // The new subfolder stops L from being a leaf, so the same command line now runs one level
  // lower.
  MakeDirs({"L/sub"});
  EXPECT_EQ(Ramble({"-l", "-v", "-s", "L", "true"}).Out, "C:\\L\\sub->true\n");
}

// The bytes are 0x2D for "-", 0x42 for B, 0x5A for Z, 0x5F for "_" and 0x61 for a. Sorting by
// locale or without regard to case would give another order.
TEST_F(Walk, OrderIsTheNamesBytes) {
  MakeDirs({"S/a", "S/B", "S/_x", "S/Z9", "S/-"});
  Ramble({"true"}, "S");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/-", "S/B", "S/Z9", "S/_x", "S/a"}));
}

TEST_F(Walk, HiddenFoldersLinksAndUnwritableNamesAreNeverEntered) {
  // Colon and backslash are legal in host names but have a meaning of their own in the program's
  // paths, so "a:b" and "a\b" cannot be written there.
  MakeDirs({"S/.git/objects", "S/A/.hidden", "S/B", "S/a:b", "S/a\\b"});
  // Followed, these links would run A twice, leave the tree for Base, and descend into S without
  // end.
  MakeLink("S/toA", Tree("S/A"));
  MakeLink("S/out", Base);
  MakeLink("S/loop", ".");
  RunResult R = Ramble({"true"}, "S");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A", "S/B"}));
  // A's only subfolder is hidden, so A is a leaf
  std::remove(LogPath().c_str());
  Ramble({"-l", "true"}, "S");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S/A", "S/B"}));
}

// A link the user typed is followed; what the walk finds below it is
// shown by the path as typed, and entered without links.
TEST_F(Walk, AStartThroughALinkTheUserTyped) {
  MakeDirs({"real/a", "real/b"});
  MakeLink("lnk", Tree("real"));
  MakeLink("real/toA", Tree("real/a"));
  RunResult R = Ramble({"-v", "-s", "lnk", "true"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  // The echo keeps the typed name lnk, while the log shows the host folder real behind it. The
  // link toA adds no second visit to a.
  EXPECT_EQ(R.Out, "lnk->true\nC:\\lnk\\a->true\nC:\\lnk\\b->true\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"real", "real/a", "real/b"}));
}

TEST_F(Walk, TheRootOfADriveJoinsWithOneBackslash) {
  MakeDirs({"X/Y"});
  RunResult R = Ramble({"-v", "true"});
  EXPECT_EQ(R.Out, "C:\\->true\nC:\\X->true\nC:\\X\\Y->true\n");
  // With -n the level is not listed, so -d5 shows only the change of folder. The next run drops -n
  // and gets the listing's line as well.
  RunResult Traced = Ramble({"-d5", "-n", "-s", "D:\\", "true"});
  EXPECT_EQ(Traced.Err, "Changing from C:\\ to D:\\\n");
  Traced = Ramble({"-d5", "-s", "D:\\", "true"});
  EXPECT_EQ(Traced.Err, "Changing from C:\\ to D:\\\nFirst: err=18, name=*.*\n")
      << "a root has no . and ..";
}

TEST_F(Walk, ATreeOnAnotherDrive) {
  MakeDirs({"a"});
  // mkdir makes one level at a time, so x has to exist before x/y.
  mkdir(DriveD("x").c_str(), 0755);
  mkdir(DriveD("x/y").c_str(), 0755);
  mkdir(DriveD("z").c_str(), 0755);
  RunResult R = Ramble({"-v", "-s", "D:\\", "true"}, "a");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "D:\\->true\nD:\\x->true\nD:\\x\\y->true\nD:\\z->true\n");
}

TEST_F(Walk, DebugFiveTracesTheListing) {
  MakeDirs({"S/A"});
  RunResult R = Ramble({"-d5", "true"}, "S");
  // The first three lines list S up to A, the next three list A to its end, and the last line is S
  // again. The listing of S therefore stays open while A is walked, and err=18 marks the end of
  // each.
  EXPECT_EQ(R.Err,
            "First: err=0, name=.\n"
            "Next: err=0, name=..\n"
            "Next: err=0, name=A\n"
            "First: err=0, name=.\n"
            "Next: err=0, name=..\n"
            "Next: err=18, name=*.*\n"
            "Next: err=18, name=*.*\n");
  for (const char* Level : {"-d", "-d4"}) EXPECT_EQ(Ramble({Level, "true"}, "S").Err, "") << Level;
}

TEST_F(Walk, DotEntriesComeFirstAlsoBeforeNamesThatSortBeforeThem) {
  // "!" is 0x21 and "." is 0x2E, so a plain sort by bytes would put this name before both dot
  // entries.
  MakeDirs({"S/!"});
  RunResult R = Ramble({"-d5", "true"}, "S");
  EXPECT_TRUE(R.Err.starts_with("First: err=0, name=.\nNext: err=0, name=..\nNext: err=0, name=!\n"))
      << R.Err;
}

TEST_F(Walk, AFolderRemovedByAnEarlierCommandStopsTheRun) {
  MakeDirs({"S/A", "S/B", "S/C"});
  // S has already been listed when the command in A removes B, so the walk still tries to enter
  // it. The failure ends the whole run, and C is not visited although it exists.
  RunResult R = Ramble({"case $(pwd) in */A) rm -r ../B;; esac"}, "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "B: No such file or directory\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A"}));
}

TEST_F(Walk, AFolderSwappedForALinkIsNotFollowed) {
  MakeDirs({"S/A", "S/B"});
  mkdir(DriveD("elsewhere").c_str(), 0755);
  // The link leads to a real folder, so following it would succeed and run the command on drive D.
  // The check therefore has to hold at the moment of entry; what the listing said earlier is not
  // enough.
  std::string Swap = "case $(pwd) in */A) rmdir ../B && ln -s " + DriveD("elsewhere") + " ../B;; esac";
  RunResult R = Ramble({Swap}, "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "B: Not a directory\n");
  EXPECT_EQ(LoggedDirs(), (Dirs{"S", "S/A"}));
}

TEST_F(Walk, AFolderWhosePathDoesNotFitStopsTheRun) {
  std::string Name(50, 'n');
  std::string Rel = "S";
  for (int I = 0; I < 5; ++I) Rel += "/" + Name;
  // The subfolder deeper gives the last level something to find: a seventh log record would mean
  // the walk went on past the length limit.
  MakeDirs({Rel + "/deeper"});
  // C:\S and five names of 50 make 259 characters
  RunResult R = Ramble({"true"}, "S");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "getcwd err 34: Numerical result out of range\n");
  Dirs Seen = LoggedDirs();
  EXPECT_EQ(Seen.size(), 6u) << "the folder itself still runs; its level cannot start";
  EXPECT_EQ(Seen.back(), Rel);
}

// A folder whose entries take more than one read of the listing.
TEST_F(Walk, AFolderTooBigForOneReadIsReadWhole) {
  // The names alone come to about 123,000 bytes. The expected total of 1001 is the 1000 folders
  // and S itself.
  MakeDirs({"S"});
  for (int I = 0; I < 1000; ++I)
    ASSERT_EQ(mkdir(Tree("S/" + std::string(120, 'n') + std::to_string(I)).c_str(), 0755), 0);
  RunResult R = Ramble({"-d", "-e", "NoSuchFile", "true"}, "S");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "debug=1\nTotal 1001\n");
}

// The folders the walk visits are those find lists, less dot names, links
// and names no path text can hold.
TEST_F(Walk, VisitsWhatFindLists) {
  Dirs Made;
  // A fixed seed builds the same tree on every run, so a failure can be repeated. Unsigned
  // arithmetic wraps around by definition, which the generator depends on.
  unsigned Seed = 7;
  auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7fff; };
  // Only real folders enter the frontier, never links, so no path is built through a link. Folders
  // with dot or colon names do enter it, which puts ordinary names below folders that must be
  // skipped.
  Dirs Frontier{"S"};
  MakeDirs({"S"});
  for (int Step = 0; Step < 300; ++Step) {
    std::string Parent = Frontier[Next() % Frontier.size()];
    std::string Name = "d" + std::to_string(Step);
    switch (Next() % 10) {
      case 0: Name = "." + Name; break;
      case 1: Name += ":x"; break;
      case 2: Name += " with blank"; break;
      default: break;
    }
    std::string Rel = Parent + "/" + Name;
    if (Next() % 8 == 0) {
      // The target may be a folder above the link, so some links form loops.
      MakeLink(Rel, Tree(Frontier[Next() % Frontier.size()]));
    } else {
      MakeDirs({Rel});
      Frontier.push_back(Rel);
    }
  }
  RunResult R = Ramble({"true"}, "S");
  ASSERT_EQ(R.Status, 0) << R.Err;
  Dirs Walked = LoggedDirs();
  // -prune cuts off dot and colon names with all that lies below them, and -type d leaves out
  // links. Started in the tree with "S", find prints paths in the form LoggedDirs gives. No shell
  // is involved, so the parentheses need no quoting.
  RunResult Found = RunProgram(
      "/usr/bin/find", {"S", "-mindepth", "0", "(", "-name", ".?*", "-o", "-name", "*:*", ")",
                        "-prune", "-o", "-type", "d", "-print"},
      Tree(), {});
  ASSERT_EQ(Found.Status, 0);
  Dirs Listed;
  for (size_t Pos = 0, End; (End = Found.Out.find('\n', Pos)) != std::string::npos; Pos = End + 1)
    Listed.push_back(Found.Out.substr(Pos, End - Pos));
  // Two nearly empty lists would also compare equal, so the tree must have kept a fair number of
  // folders.
  EXPECT_GT(Listed.size(), 40u);
  // find prints folders in the order the file system returns them, so only the sets are compared
  // here.
  std::sort(Walked.begin(), Walked.end());
  std::sort(Listed.begin(), Listed.end());
  EXPECT_EQ(Walked, Listed);
}

}  // namespace
