// Every example of the README and the manual page, run exactly as printed in
// a tree made for it, does what the text beside it says.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "shared_cases.h"

namespace {

using Docs = CliTest;

struct Example {
  std::string Text;  // as printed
  std::function<void(const CliTest&)> Make;
  std::string Cwd;   // relative to the tree, or beside it after "../"
  std::string Out;   // what it prints, or a pattern of it when Pattern is set
  std::string Err = "";
  bool Pattern = false;
  int Status = 0;
  std::string Before = "";  // the line printed just above it, which runs first
};

void Write(const std::string& Path, const std::string& Content, mode_t Mode = 0644) {
  if (FILE* F = std::fopen(Path.c_str(), "w")) {
    std::fputs(Content.c_str(), F);
    std::fclose(F);
  }
  chmod(Path.c_str(), Mode);
}

// Stand-ins for the programs the examples run, which say what they were given.
void MakeTools(const CliTest& T) {
  std::string Bin = T.Base + "/bin";
  mkdir(Bin.c_str(), 0755);
  if (symlink(RAMBLE_EXE, (Bin + "/ramble").c_str()) != 0) ADD_FAILURE() << "no ramble on PATH";
  // make fails, with make's status 2, where the folder holds a file "fails"
  Write(Bin + "/make",
        "#!/bin/sh\necho \"make $*\"\necho 'make: done' >&2\n[ ! -e fails ] || exit 2\n", 0755);
  Write(Bin + "/git", "#!/bin/sh\necho \"git $*\"\n", 0755);
  Write(Bin + "/npm", "#!/bin/sh\nd=$(pwd)\necho \"npm $* in ${d##*/}\"\n", 0755);
  Write(Bin + "/du", "#!/bin/sh\necho \"du $*\"\n", 0755);
  Write(Bin + "/less", "#!/bin/sh\nexec cat\n", 0755);
}

// A stand-in that says which folder it ran in, by its name or (Where "@")
// by its whole path.
void Telling(const CliTest& T, const std::string& Tool, const std::string& Where = "${d##*/}") {
  Write(T.Base + "/bin/" + Tool,
        "#!/bin/sh\nd=$(pwd)\necho \"" + Tool + " $* in " + Where + "\"\n", 0755);
}

// A library with a clean rule beside its documents, which have none.
void LibClean(const CliTest& T) {
  T.MakeDirs({"WORK/LIB", "WORK/DOC"});
  T.WriteFile("WORK/LIB/Makefile", "clean:\n\trm -f *.o\n");
}

// Folders of a CI run whose Makefiles each have a test rule; the tests of
// b fail.
void CiTree(const CliTest& T) {
  T.MakeDirs({"ci/a", "ci/b", "ci/c"});
  for (const char* Dir : {"a", "b", "c"}) T.WriteFile(std::string("ci/") + Dir + "/Makefile", "test:\n");
  T.WriteFile("ci/b/fails", "");
}

// Two folders whose tests other engines run, in an order of their own.
void HandedOver(const CliTest& T) {
  T.MakeDirs({"ci/a", "ci/b"});
  T.WriteFile("ci/a/Makefile", "test:\n");
  T.WriteFile("ci/b/Makefile", "test:\n");
  T.WriteFile("ci/nodes.txt", ":\n");
}
const char* const HandedOverOut =
    "(make -C @ci/a test\nmake -C @ci/b test\n|make -C @ci/b test\nmake -C @ci/a test\n)";

// A folder whose path is 269 bytes long, below one of 208.
const std::string LongFolder = "deep/" + std::string(200, 'x') + "/" + std::string(60, 'y');

const std::vector<Example>& Examples() {
  auto SA = [](const CliTest& T) { T.MakeDirs({"S/A"}); };
  auto Leaves = [](const CliTest& T) { T.MakeDirs({"S/A/A1", "S/B"}); };
  auto Orbit = [](const CliTest& T) { T.MakeDirs({"Orbit/Src"}); };
  static const std::vector<Example> List = {
      {"ramble -m clean", LibClean, "WORK", "make clean\n", "make: done\n"},
      {"ramble -v -e .git/HEAD git status --short",
       [](const CliTest& T) {
         T.MakeDirs({"a/.git", "b", "c/.git"});
         T.WriteFile("a/.git/HEAD", "ref: refs/heads/main\n");
         T.WriteFile("c/.git/HEAD", "ref: refs/heads/main\n");
       },
       "", "C:\\a->git status --short\ngit status --short\nC:\\c->git status --short\ngit status --short\n"},
      // a linked work tree and a submodule, beside a repository
      {"ramble -v -e .git git status --short",
       [](const CliTest& T) {
         T.MakeDirs({"repo/.git", "tree", "repo/sub"});
         T.WriteFile("repo/.git/HEAD", "ref: refs/heads/main\n");
         T.WriteFile("tree/.git", "gitdir: ../repo/.git/worktrees/tree\n");
         T.WriteFile("repo/sub/.git", "gitdir: ../.git/modules/sub\n");
       },
       "", "C:\\repo\\sub->git status --short\ngit status --short\nC:\\tree->git status --short\ngit status --short\n"},
      {"ramble -m test 'make test || exit 255'", CiTree, "ci", "make test\nmake test\n", "make: done\nmake: done\nShell returned 255; aborting ramble\n",
       false, 1},
      {"ramble --jobs -m test",
       [](const CliTest& T) {
         T.MakeDirs({"a", "b", "c"});
         for (const char* Dir : {"a", "c"}) T.WriteFile(std::string(Dir) + "/Makefile", "test:\n");
       },
       "", "make test\nmake test\n", "make: done\nmake: done\n"},
      {"ramble --jobs --summary npm ci",
       [](const CliTest& T) {
         T.MakeDirs({"a", "b", "c"});
         T.WriteFile("b/fails", "");
         Write(T.Base + "/bin/npm", "#!/bin/sh\necho \"npm $*\"\n[ ! -e fails ]\n", 0755);
       },
       "", "npm ci\nnpm ci\nnpm ci\nnpm ci\n", "1 of 4 commands failed:\n  C:\\b: status 1\n", false, 1},
      {"ramble -h -v 2>&1 | less", [](const CliTest&) {}, "", DetailedScreen},
      {"ramble -M makefile.dos lib \"printf '%%s %%s\\\\n' %m %r\"",
       [](const CliTest& T) {
         T.MakeDirs({"a"});
         T.WriteFile("a/makefile.dos", "lib:\n");
       },
       "", "makefile.dos lib\n"},
      {"ramble -l -v du -sh .", Leaves, "S",
       "C:\\S\\A\\A1->du -sh .\ndu -sh .\nC:\\S\\B->du -sh .\ndu -sh .\n"},
      // make itself finds what -m does not: a blank before the colon, the
      // rule not first, a lowercase makefile
      {"ramble 'make -n clean >/dev/null 2>&1 && make -s clean'",
       [](const CliTest& T) {
         T.MakeDirs({"WORK/a", "WORK/b", "WORK/c", "WORK/d"});
         std::remove((T.Base + "/bin/make").c_str());
         T.WriteFile("WORK/a/Makefile", "clean :\n\t@echo cleaned a\n");
         T.WriteFile("WORK/b/makefile", "all:\nclean distclean:\n\t@echo cleaned b\n");
         T.WriteFile("WORK/c/Makefile", "all:\n\t@echo built c\n");
       },
       "WORK", "cleaned a\ncleaned b\n"},
      {"ramble --dry-run -e CMakeLists.txt 'rm -rf build'",
       [](const CliTest& T) {
         T.MakeDirs({"src/app/build", "src/docs", "src/lib"});
         for (const char* Dir : {"src", "src/app", "src/lib"})
           T.WriteFile(std::string(Dir) + "/CMakeLists.txt", "");
       },
       "src", "C:\\src->rm -rf build\nC:\\src\\app->rm -rf build\nC:\\src\\lib->rm -rf build\n"},
      // after the first other argument, an option is the command's
      {"ramble -e notes.txt grep --count TODO notes.txt",
       [](const CliTest& T) {
         T.MakeDirs({"a", "b"});
         T.WriteFile("a/notes.txt", "TODO one\nTODO two\n");
         T.WriteFile("b/notes.txt", "done\n");
       },
       "", "2\n0\n"},
      {"ramble --version", [](const CliTest&) {}, "",
       "ramble [0-9]+\\.[0-9]+\\.[0-9]+\nCopyright [0-9]{4} the ramble developers; free to use, "
       "share and change\\.\n",
       "", true},
      {"ramble --exclude=node_modules -e package.json npm test",
       [](const CliTest& T) {
         T.MakeDirs({"node_modules/x", "packages/app/node_modules/left-pad", "packages/lib"});
         for (const char* Dir : {"node_modules/x", "packages/app", "packages/app/node_modules/left-pad",
                                 "packages/lib"})
           T.WriteFile(std::string(Dir) + "/package.json", "{}\n");
       },
       "", "npm test in app\nnpm test in lib\n"},
      {"ramble --exclude=node_modules --exclude='packages/*/dist' -l du -sh .",
       [](const CliTest& T) {
         T.MakeDirs({"node_modules/x", "docs/dist", "packages/app/dist", "packages/app/src",
                     "packages/lib/dist", "packages/lib/src"});
         Telling(T, "du", "$d");
       },
       "", "du -sh . in @docs/dist\ndu -sh . in @packages/app/src\ndu -sh . in @packages/lib/src\n"},
      {"ramble --min-depth=1 --max-depth=1 git pull --ff-only",
       [](const CliTest& T) {
         T.MakeDirs({"alpha/src", "beta"});
         Telling(T, "git");
       },
       "", "git pull --ff-only in alpha\ngit pull --ff-only in beta\n"},
      {"ramble --fail-fast -m test", CiTree, "ci", "make test\nmake test\n",
       "make: done\nmake: done\nShell returned 2 in C:\\ci\\b; aborting ramble\n", false, 1},
      {"ramble --summary -m test", CiTree, "ci", "make test\nmake test\nmake test\n",
       "make: done\nmake: done\nmake: done\n1 of 3 commands failed:\n  C:\\ci\\b: status 2\n", false,
       1},
      {"ramble --print0 -m test | xargs -0 -P8 -I{} make -C {} test", HandedOver, "ci",
       HandedOverOut, "make: done\nmake: done\n", true},
      // ":" in the file of machines is this one
      {"ramble --print0 -m test | parallel -0 --sshloginfile nodes.txt make -C {} test", HandedOver,
       "ci", HandedOverOut, "make: done\nmake: done\n", true},
      {"ramble --keep-going -e .git/HEAD git status --short",
       [](const CliTest& T) {
         T.MakeDirs({"a/.git", LongFolder, "z/.git"});
         T.WriteFile("a/.git/HEAD", "ref: refs/heads/main\n");
         T.WriteFile("z/.git/HEAD", "ref: refs/heads/main\n");
       },
       "", "git status --short\ngit status --short\n",
       "ramble: C:\\deep\\" + std::string(200, 'x') + "\\" + std::string(60, 'y') +
           ": path longer than 255 bytes, passed over\n",
       false, 1},
      {"ramble --one-file-system -m clean", LibClean, "WORK", "make clean\n", "make: done\n"},
      {"ramble -l --print", Leaves, "S", "@S/A/A1\n@S/B\n"},
      {"ramble -n -p 1 Foo \"printf '%%s\\n' 'S:%p'\"     # prints S:\\Foo\\Src", Orbit,
       "Orbit/Src", "S:\\Foo\\Src\n"},
      {"ramble -n -p 1 Foo \"printf '%%s\\\\n' 'S:%p'\"   # prints S:\\Foo\\Src", Orbit,
       "Orbit/Src", "S:\\Foo\\Src\n"},
      // -o: the commands' error output comes through the pipe, none beside it
      {"ramble -o -s /home/me/src make | less",
       [](const CliTest& T) { T.MakeDirs({"home/me/src/lib"}); },
       "", "make \nmake: done\nmake \nmake: done\n"},
      {"ramble -n date +%%Y", SA, "S", "[0-9]{4}\n", "", true},
      {"RAMBLE_DRIVE_C=$HOME/work RAMBLE_DRIVE_D=$HOME/data ramble -s 'D:\\logs' -v true",
       [](const CliTest&) {}, "", "D:\\logs->true\n", "", false, 0,
       "mkdir -p ~/work ~/data/logs && cd ~/work"},
      {"ramble 'echo \"$(pwd)\"'", SA, "S", "@S\n@S/A\n"},
      {"ramble 'echo %p'                   # the shell drops the backslashes", SA, "S", "S\nSA\n"},
      {"ramble \"printf '%%s\\n' '%p'\"", SA, "S", "\\S\n\\S\\A\n"},
      {"ramble \"printf '%%s\\\\n' '%p'\"     # printed as they are", SA, "S", "\\S\n\\S\\A\n"},
      {"ramble 'printf \"%%s\\n\" \"$PWD\"'", SA, "S", "@S\n@S/A\n"},
      {"ramble -v -M makefile.dos lib make -f makefile.dos lib",
       [](const CliTest& T) {
         T.MakeDirs({"a", "b"});
         T.WriteFile("a/makefile.dos", "lib: x.obj\n");
         T.WriteFile("b/makefile.dos", "all: x.obj\n");
       },
       "", "C:\\a->make -f makefile.dos lib\nmake -f makefile.dos lib\n", "make: done\n"},
      // the switches end at the file name, so -p and what follows are the command
      {"ramble -e Makefile -p 1 Foo cmd",
       [](const CliTest& T) {
         T.MakeDirs({"a"});
         T.WriteFile("a/Makefile", "");
         Write(T.Base + "/bin/-p", "#!/bin/sh\necho \"-p $*\"\n", 0755);
       },
       "", "-p 1 Foo cmd\n"},
  };
  return List;
}

std::string Replace(std::string Text, const std::string& From, const std::string& To) {
  for (size_t Pos = 0; (Pos = Text.find(From, Pos)) != std::string::npos; Pos += To.size())
    Text.replace(Pos, From.size(), To);
  return Text;
}

TEST_F(Docs, EveryExampleDoesWhatItsTextSays) {
  for (const auto& E : Examples()) {
    SCOPED_TRACE(E.Text);
    std::system(("rm -rf '" + Base + "'/* '" + Base + "'/.??* 2>/dev/null").c_str());
    mkdir(Tree().c_str(), 0755);
    mkdir(DriveD().c_str(), 0755);
    MakeTools(*this);
    E.Make(*this);
    // PWD as a login shell leaves it: the commands' shells must not trust it
    EnvList Env{{"PATH", Base + "/bin:/usr/bin:/bin"}, {"HOME", Base},
                {"RAMBLE_DRIVE_C", Tree()}, {"PWD", Tree()}};
    std::string Cwd = E.Cwd.rfind("../", 0) == 0 ? Base + "/" + E.Cwd.substr(3) : Tree(E.Cwd);
    std::string Script = E.Before.empty() ? E.Text : E.Before + "\n" + E.Text;
    RunResult R = RunProgram("/bin/sh", {"-c", Script}, Cwd, Env);
    EXPECT_EQ(R.Status, E.Status) << R.Err;
    std::string Want = Replace(E.Out, "@", Tree() + "/");
    if (E.Pattern)
      EXPECT_TRUE(std::regex_match(R.Out, std::regex(Want))) << R.Out;
    else
      EXPECT_EQ(R.Out, Want);
    EXPECT_EQ(R.Err, E.Err);
  }
}

// The examples as they stand in each document: the README's code lines and
// the manual page's example blocks, rendered as man shows them, whose
// command is ramble.
std::vector<std::string> ExamplesIn(const std::string& Text, size_t Indent) {
  static const std::regex Command("([A-Za-z_][A-Za-z_0-9]*=\\S*\\s+)*ramble(\\s.*)?");
  std::vector<std::string> Found;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    size_t First = Line.find_first_not_of(' ');
    if (First == std::string::npos || First < Indent) continue;
    Line = Line.substr(First);
    if (std::regex_match(Line, Command)) Found.push_back(Line);
  }
  return Found;
}

TEST_F(Docs, TheExamplesAreThoseOfTheDocuments) {
  std::string Readme = ReadAll(README_FILE);
  RunResult Man = RunProgram("/usr/bin/groff", {"-man", "-Tascii", "-P-cbou", MAN_PAGE}, Base, {});
  ASSERT_EQ(Man.Status, 0) << Man.Err;
  std::set<std::string> Known;
  for (const auto& E : Examples()) {
    Known.insert(E.Text);
    // a line that comes first stands right above its example
    if (!E.Before.empty()) {
      EXPECT_NE(Readme.find("    " + E.Before + "\n    " + E.Text), std::string::npos) << E.Text;
    }
  }
  std::vector<std::string> InReadme = ExamplesIn(Readme, 4), InMan = ExamplesIn(Man.Out, 10);
  EXPECT_GE(InReadme.size(), 8u);
  EXPECT_GE(InMan.size(), 8u);
  for (const auto& Line : InReadme) EXPECT_TRUE(Known.count(Line)) << "README: " << Line;
  for (const auto& Line : InMan) EXPECT_TRUE(Known.count(Line)) << "manual page: " << Line;
  // and every example here is one that a document shows
  for (const auto& Text : Known)
    EXPECT_TRUE(Readme.find(Text) != std::string::npos || Man.Out.find(Text) != std::string::npos)
        << Text;
}

}  // namespace
