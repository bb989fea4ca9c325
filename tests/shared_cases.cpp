/*
 * Keeps a table of ramble command lines with the status, output, folders and commands expected of
 * each, and runs one row at a time against real folders. The table serves both hosts: '@' and '#'
 * in it stand for the letters of the first and second drive, which Place fills in when a row is
 * run. CheckSharedCase builds the row's folders, starts the program and compares what it printed
 * with the row, and likewise what the recorder logged. Rows that change the tree in the middle of
 * a walk use a second thread, which takes turns with the recorder through two files beside the
 * log.
 */
#include "shared_cases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// What perror says for an error number. The Windows program runs under wine
// here, whose C library describes them as this one does; the C library of
// Windows itself words some otherwise (ERANGE: "Result too large").
std::string Says(int Error) { return std::strerror(Error); }

// S and 25 folders below it, each of nine characters: "X:\S" and the 25
// make 254 characters, one short of the most a path text holds.
std::string Levels() {
  // The length has to stay exact, as rows build on it. With "/x" added the path has 254 + 2 = 256
  // characters, one over the limit of 255, and with "/d00000026" it has 264. Another name for S,
  // another count of folders or another width would move those rows away from the limit they
  // check.
  std::string Rel = "S";
  for (int I = 1; I <= 25; ++I) {
    char Name[16];
    // %08d pads to eight digits, so the first folder adds "/d00000001" and the last "/d00000025",
    // ten characters each with the slash. With the NUL that is 11 of the 16 bytes.
    std::snprintf(Name, sizeof Name, "/d%08d", I);
    Rel += Name;
  }
  return Rel;
}

// Turns a path as the tests create it into one as ramble prints it: "S/d00000001" becomes
// "S\d00000001". Rel is a copy, so the caller's text stays as it was. It is for messages that show
// a folder met on the walk; a start folder is shown as it was typed, so the row that expects
// Levels() after "Shell for" leaves its slashes alone.
std::string Backslashed(std::string Rel) {
  for (char& C : Rel)
    if (C == '/') C = '\\';
  return Rel;
}

// Screens are compared character by character, so tabs, blank lines and spelling all count, and a
// change to the program's text has to be made here too. In the row DetailedUsage the expected
// screen also goes through Place: a '@' or '#' added to Head, DetailedBody or Tail would become a
// drive letter before the comparison.
const std::string Head =
    "Ramble ver 1.5, 20-Apr-95 - Traverses dir tree, performing command in each dir.\n"
    "Written by the ramble developers; free to use, share and change.\n"
    "\nUsage: [switches] command [args]\n";

// Used by ShortScreenOf alone. The % codes are plain text here, since the parts are joined as
// strings and never used as a format, so they are not doubled.
const std::string ShortBody =
    "Switches:\n"
    "-h, -?\tthis usage screen\t-v\tVerbose\n"
    "-o\tdup Output\t\t-l\tLeaves only\n"
    "-n\tNo recurse\t\t-s\tSet Initial dir\n"
    "-m r\tMakefile mode, rule='r'\t-M f r\tMakefile name='f', rule='r'\n"
    "-e\tfile Exists mode\t-p n s\tPath arg 'n' substitute with 's'\n"
    "\nSpecial args:\n"
    "%d\tCurr. Working drv\t%p\tCurr. Working dir\n"
    "%i\tInitial dir\t\t%s\tStart dir\n"
    "%m\tMakefile name\t\t%r\tmakefile Rule\n";

const std::string DetailedBody =
    "Switches:\n"
    "-h, -?\tThis Usage screen.\n"
    "-v\tverbose mode -- displays each dirname before performing command.\n"
    "-o\tdup Output mode -- copies stderr to stdout.\n"
    "-l\tLeaves only mode -- Only performs command in bottommost dirs.\n"
    "-n\tno recurse -- does not go into subdirs.\n"
    "-s path\tSet initial drive & dir.\n"
    "-M f r\tSpecial check for 'make'.  This checks each dir for file 'f', and, if\n"
    "\tit exists, checks for rule 'r' in that file.  If both conditions\n"
    "\tare met, ramble performs the given command, else dir. will be skipped.\n"
    "\tNote that 'rule' is assumed to be anchored left, and is a simple\n"
    "\tchar-by-char match (no wildcards) -- not a Regular Expression!\n"
    "\tSample: ramble -v -m makefile.dos lib make -f makefile.dos lib\n"
    "-m r\tSame as \"-M\" but assumes file is \"Makefile\".\n"
    "\tAlso, if no command is supplied, assumes command is 'make' with a 1st arg\n"
    "\t of 'r'.  Sample:  \"ramble -m clean\" does a \"make clean\" in every dir.\n"
    "\twith a \"makefile\" file containing a \"clean\" rule.\n"
    "-e f\tCheck for file existance.  This checks each dir for file 'f', and, if\n"
    "\tit exists, performs the given command, else dir. will be skipped.\n"
    "-p n s\tSubstitutes Path segment 'n' with 's'.  Sample: in the C:\\Orbit\\Src\n"
    "\tdir:  ramble -n -p 1 Foo echo S:%p  displays S:\\Foo\\Src\n"
    "\nSpecial args:\n"
    "%d\tcurrent working drive\n"
    "%p\tcurrent working directory (without drive)\n"
    "%i\tinitial working directory\n"
    "%s\tstarting directory (1st parm after -s)\n"
    "%m\tmakefile name (1st parm after -m) (-m mode only)\n"
    "%r\tmakefile rule (2nd parm after -m) (-m mode only)\n";

// Opens with a line feed of its own. Both bodies already end in one, so a blank line stands
// between the last special argument and this text.
const std::string Tail =
    "\nAll unrecognized args will be passed to the new subshell as the command\n"
    "to perform and its args.\n";

}  // namespace

// Has to stay below the three parts it joins: the globals of one source file are constructed from
// top to bottom, and above them it would be built from strings that do not exist yet.
const std::string DetailedScreen = Head + DetailedBody + Tail;

// The expected short screen for a program called ProgName. It is a function, where the detailed
// screen is a constant, because the hint near the top quotes the program's name: for "ramble" the
// line is [Use "ramble -help -verbose" for a more detailed usage screen].
std::string ShortScreenOf(const std::string& ProgName) {
  return Head + "[Use \"" + ProgName + " -help -verbose\" for a more detailed usage screen]\n\n" +
         ShortBody + Tail;
}

// A row's values are given by position: name, folders, files, folders on the second drive, current
// folder, arguments, environment, then the expected status, stdout, stderr, folders run in and
// commands. After these may come links, hidden folders, planted recorders, the one host the row is
// for with the reason, and the pause with its shell command. Paths are relative to the test tree,
// "" being its top, and a '#' in front of an expected folder marks the second drive. A new field
// belongs at the end, or the values of existing rows shift.
const std::vector<SharedCase>& SharedCases() {
  // Built on the first call, which copies DetailedScreen and so must come after this file's
  // globals are constructed. Several rows sit right at a limit. In TemplateTooLong "echo " and 251
  // characters make 256. In ExpansionTooLong %p is 124 characters in the first folder, and 5 + 124
  // + 1 + 124 = 254 still runs; one level down it is 126, which makes 258, so the run ends there
  // with two commands logged.
  static const std::vector<SharedCase> Cases = {
      {"EchoesEachCommand", {"W"}, {}, {}, "W", {"-n", "-v", "echo", "hello"}, {},
       0, "@:\\W->echo hello\nhello\n", "", {"W"}, {"echo hello"}},
      {"PreOrder", {"S/A/A1", "S/B"}, {}, {}, "S", {"-v", "exit 0"}, {},
       0, "@:\\S->exit 0\n@:\\S\\A->exit 0\n@:\\S\\A\\A1->exit 0\n@:\\S\\B->exit 0\n", "",
       {"S", "S/A", "S/A/A1", "S/B"}},
      {"LeavesOnly", {"S/A/A1", "S/B"}, {}, {}, "S", {"-l", "-v", "exit 0"}, {},
       0, "@:\\S\\A\\A1->exit 0\n@:\\S\\B->exit 0\n", "", {"S/A/A1", "S/B"}},
      {"NoRecurse", {"S/A/A1", "S/B"}, {}, {}, "S", {"-n", "-d", "exit 0"}, {},
       0, "debug=1\nTotal 1\n", "", {"S"}},
      // On POSIX a dot name hides a folder; under wine too, which marks dot
      // names hidden, as Windows itself does not (ShowDotFiles=Y).
      {"HiddenFoldersAreSkipped", {"S/.git/objects", "S/A/.cache"}, {}, {}, "S", {"-l", "exit 0"}, {},
       0, "", "", {"S/A"}},
      {"RootJoinsWithOneBackslash", {"X/Y"}, {}, {}, "", {"-v", "exit 0"}, {},
       0, "@:\\->exit 0\n@:\\X->exit 0\n@:\\X\\Y->exit 0\n", "", {"", "X", "X/Y"}},
      {"TreeOnAnotherDrive", {"a"}, {}, {"x/y", "z"}, "a", {"-v", "-s", "#:\\", "exit 0"}, {},
       0, "#:\\->exit 0\n#:\\x->exit 0\n#:\\x\\y->exit 0\n#:\\z->exit 0\n", "",
       {"#", "#x", "#x/y", "#z"}},
      // The initial folder's name on another drive names that drive's folder.
      {"TheInitialFolderServesOnlyItsDrive", {"W"}, {}, {"W"}, "W",
       {"-n", "-v", "-s", "#:\\W", "exit 0"}, {}, 0, "#:\\W->exit 0\n", "", {"#W"}},
      {"StartOnADriveAlone", {}, {}, {"sub"}, "", {"-n", "-v", "-s", "#:", "exit 0"}, {},
       0, "#:->exit 0\n", "", {"#"}},
      {"StartRelativeOnADrive", {}, {}, {"sub"}, "", {"-n", "-v", "-s", "#:sub", "exit 0"}, {},
       0, "#:sub->exit 0\n", "", {"#sub"}},
      {"StartRelative", {"sub/deeper"}, {}, {}, "", {"-n", "-v", "-s", "sub\\deeper", "exit 0"}, {},
       0, "sub\\deeper->exit 0\n", "", {"sub/deeper"}},
      {"StartOnAMissingDrive", {}, {}, {}, "", {"-s", "q:x", "exit 0"}, {},
       1, "", "Can't change to drive Q\n", {}},
      {"StartInAMissingFolder", {}, {}, {}, "", {"-d", "-s", "nope", "exit 0"}, {},
       1, "debug=1\nTotal 0\n", "Can't change to nope\nChanging from @:\\ to nope\n", {}},
      {"Exit255StopsTheRun", {"A", "B", "C", "D"}, {{"C/flag", ""}, {"D/flag", ""}}, {}, "",
       {"-d", "-e", "flag", "exit 255"}, {},
       1, "debug=1\n", "Shell returned 255; aborting ramble\n", {"C"}},
      {"Exit255WithoutComspec", {"A"}, {}, {}, "", {"-n", "exit 255"}, {{"COMSPEC", ""}},
       1, "", "Shell returned 255; aborting ramble\n", {}},
      {"MakeRuleMode", {"WORK/LIB", "WORK/DOC"}, {{"WORK/LIB/Makefile", "# lib\r\nclean:\r\n"}}, {},
       "WORK", {"-v", "-d", "-m", "clean", "exit 0"}, {},
       0, "debug=1\n@:\\WORK\\LIB->exit 0\nTotal 3\n", "", {"WORK/LIB"}},
      {"FileExistsMode", {"a", "b", "c/flag"}, {{"b/flag", ""}}, {}, "", {"-e", "flag", "exit 0"}, {},
       0, "", "", {"b"}},
      {"SpecialArguments", {"Orbit/Src"}, {{"Orbit/Src/mk", "all:\n"}}, {}, "Orbit/Src",
       {"-n", "-p", "1", "Foo", "-M", "mk", "all", "echo", "%d", "%p", "%i", "%m", "%r", "100%%"}, {},
       0, std::nullopt, "", {"Orbit/Src"},
       {"echo @: \\Foo\\Src \\Orbit\\Src mk all 100%"}},
      {"UnrecognisedCodesAndSwitches", {}, {}, {}, "", {"-x", "-n", "exit 0 %x"}, {},
       0, "", "ignoring unrecognized switch \"-x\"\nignoring unrecognized special arg \"%x\"\n", {""}},
      {"DetailedUsage", {}, {}, {}, "", {"-h", "-v", "exit 0"}, {}, 1, "", DetailedScreen, {}},
      {"TemplateTooLong", {}, {}, {}, "", {"-n", "echo", std::string(251, 'x')}, {},
       1, "", "Command is longer than 255 characters; aborting ramble\n", {}},
      {"ExpansionTooLong", {std::string(123, 'a') + "/b"}, {}, {}, "", {"echo %p %p"}, {},
       1, std::nullopt,
       "Command for @:\\" + std::string(123, 'a') + "\\b is longer than 255 characters; aborting ramble\n",
       {"", std::string(123, 'a')}},
      {"LinksAreNeverEntered", {"S/A", "S/B"}, {}, {}, "S", {"exit 0"}, {},
       0, "", "", {"S", "S/A", "S/B"}, {}, {{"S/toA", "S/A"}, {"S/loop", ""}}},
      {"RelativeComspecIsIgnored", {}, {}, {}, "", {"-n", "exit 255"}, {{"COMSPEC", "recorder"}},
       1, "", "Shell returned 255; aborting ramble\n", {}, {}, {}, {}, {"recorder"}},
      {"HiddenAttribute", {"S/A", "S/B"}, {}, {}, "S", {"exit 0"}, {},
       0, "", "", {"S", "S/A"}, {}, {}, {"S/B"}, {}, OnHost::Windows,
       "POSIX folders have no hidden attribute; a dot name hides them there"},
      {"NamesNoPathCanHold", {"S/a:b", "S/a\\b", "S/A"}, {}, {}, "S", {"exit 0"}, {},
       0, "", "", {"S", "S/A"}, {}, {}, {}, {}, OnHost::Posix,
       "Windows names cannot hold \\ or :"},
      // Names beyond a legacy code page are walked, and %p holds them exactly.
      {"NamesOutsideTheCodePage", {"S/a", "S/中文", "S/z", "S/ä", "S/😀"}, {}, {}, "S",
       {"echo %p"}, {}, 0, std::nullopt, "", {"S", "S/a", "S/z", "S/ä", "S/中文", "S/😀"},
       {"echo \\S", "echo \\S\\a", "echo \\S\\z", "echo \\S\\ä", "echo \\S\\中文", "echo \\S\\😀"}},
      {"NamesNoHostPathReaches",
       {"S/a", "S/c*d", "S/q?", "S/l<t", "S/g>t", "S/p|p", "S/d\"q", "S/c\x01x", "S/tr.", "S/sp ",
        "S/con", "S/nul.txt", "S/LPT1", "S/z"},
       {}, {}, "S", {"exit 0"}, {}, 0, "", "", {"S", "S/a", "S/z"}, {}, {}, {}, {},
       OnHost::Windows,
       "POSIX names may hold * ? \" < > | and control characters, end in a dot or a blank, "
       "or be a device name of Windows"},
      {"NamesWineCannotTellApart", {"S/a", "S/\xff", "S/\xfe", "S/z"}, {}, {}, "S", {"exit 0"}, {},
       0, "", "", {"S", "S/a", "S/z"}, {}, {}, {}, {}, OnHost::Windows,
       "wine shows host names that are not UTF-8 under one name, U+FFFD; POSIX walks their bytes"},
      // A folder wine shows under the name of a file beside it, or of a
      // hidden folder beside it, or alone: none of them is that name.
      {"ANameWineShowsLikeAFile", {"S/a", "S/caf\xe9/in", "S/z"}, {{"S/caf\xe8", ""}}, {}, "S",
       {"exit 0"}, {}, 0, "", "", {"S", "S/a", "S/z"}, {}, {}, {}, {}, OnHost::Windows,
       "wine shows caf\\xe9 and caf\\xe8 alike, as caf and U+FFFD; POSIX walks their bytes"},
      {"ANameWineShowsLikeAHiddenFolder", {"S/a", "S/caf\xe9/in", "S/caf\xef\xbf\xbd", "S/z"}, {}, {},
       "S", {"exit 0"}, {}, 0, "", "", {"S", "S/a", "S/z"}, {}, {}, {"S/caf\xef\xbf\xbd"}, {},
       OnHost::Windows,
       "wine shows caf\\xe9 as the hidden folder's name, caf and U+FFFD; POSIX walks its bytes"},
      {"ANameWineCannotDecode", {"S/a", "S/caf\xe9/in", "S/z"}, {}, {}, "S", {"echo %p"}, {},
       0, std::nullopt, "", {"S", "S/a", "S/z"}, {"echo \\S", "echo \\S\\a", "echo \\S\\z"}, {},
       {}, {}, OnHost::Windows, "wine shows caf\\xe9 as caf and U+FFFD, which names it not; POSIX walks its bytes"},
      // x is 256 characters deep: its command runs, its level cannot start
      {"APathOver255Characters", {Levels() + "/x/y"}, {{Levels() + "/x/flag", ""}}, {}, "S",
       {"-e", "flag", "exit 0"}, {}, 1, "", "getcwd err 34: " + Says(ERANGE) + "\n",
       {Levels() + "/x"}},
      // A start 264 characters deep: on POSIX the path text fails when the
      // walk's first level starts, after the command there; Windows cannot
      // start a command in a folder deeper than its current directory can be.
      {"AStartFolderTooDeep", {Levels() + "/d00000026/y"}, {}, {}, "", {"-s", Levels() + "/d00000026", "exit 0"},
       {}, 1, "", "getcwd err 34: " + Says(ERANGE) + "\n", {Levels() + "/d00000026"}, {}, {}, {}, {},
       OnHost::Posix, "a Windows command cannot start in a folder deeper than 258 characters"},
      {"AStartFolderTooDeepForAWindowsCommand", {Levels() + "/d00000026/y"}, {}, {}, "",
       {"-s", Levels() + "/d00000026", "exit 0"}, {}, 1, "",
       "Shell for " + Levels() + "/d00000026 not started: " +
           Says(ENAMETOOLONG) + "; aborting ramble\n",
       {}, {}, {}, {}, {}, OnHost::Windows, "POSIX starts the command there"},
      // 264 characters deep, deeper than a Windows current directory can be:
      // entered all the same, its path text fails when its level starts
      {"AFolderTooDeepForTheHost", {Levels() + "/d00000026/y"}, {}, {}, "S", {"-l", "exit 0"}, {},
       1, "", "getcwd err 34: " + Says(ERANGE) + "\n", {}},
      // A text that begins with a drive is never a network path.
      {"StartWithADoubledBackslashAfterTheDrive", {"S/A"}, {}, {}, "", {"-v", "-s", "@:\\\\S", "exit 0"}, {},
       0, "@:\\\\S->exit 0\n@:\\S\\A->exit 0\n", "", {"S", "S/A"}},
      // Windows reserves COM1 to COM9 and LPT1 to LPT9, not COM0 and LPT0.
      {"COM0AndLPT0AreNoDevices", {"S/COM0", "S/LPT0"}, {}, {}, "S", {"exit 0"}, {},
       0, "", "", {"S", "S/COM0", "S/LPT0"}},
      {"StartWithForwardSlashes", {"S/A/x"}, {}, {}, "", {"-v", "-s", "/S/A", "exit 0"}, {},
       0, "/S/A->exit 0\n@:\\S\\A\\x->exit 0\n", "", {"S/A", "S/A/x"}},
      {"StartOnADriveWithForwardSlashes", {}, {}, {"x/y"}, "", {"-n", "-v", "-s", "#:/x/y", "exit 0"},
       {}, 0, "#:/x/y->exit 0\n", "", {"#x/y"}},
      {"CheckFileWithForwardSlashes", {"S/A/sub", "S/B"}, {{"S/A/sub/flag", ""}}, {}, "S",
       {"-e", "sub/flag", "exit 0"}, {}, 0, "", "", {"S/A"}},
      {"CheckFileWithBackslashes", {"S/A/sub", "S/B"}, {{"S/A/sub/flag", ""}}, {}, "S",
       {"-e", "sub\\flag", "exit 0"}, {}, 0, "", "", {"S/A"}},
      {"ADeviceIsNoCheckFile", {"S/A"}, {}, {}, "S", {"-e", "NUL", "exit 0"}, {}, 0, "", "", {}},
      // Windows drops dots and blanks at the end of a name, a plain one too.
      {"ACheckFileNameEndingInADotOrBlank", {"a", "b"}, {{"b/flag", ""}}, {}, "", {"-e", "flag. ", "exit 0"}, {}, 0, "", "", {"b"}, {}, {}, {}, {}, OnHost::Windows,
       "POSIX names keep the dot and the blank"},
      {"ACheckFileNameEndingInADotOrBlankOnPosix", {"a", "b"}, {{"b/flag", ""}, {"a/flag. ", ""}}, {},
       "", {"-e", "flag. ", "exit 0"}, {}, 0, "", "", {"a"}, {}, {}, {}, {}, OnHost::Posix,
       "Windows drops the dot and the blank"},
      {"ACheckFilePathEndingInADotOrBlank", {"a/sub", "b/sub"}, {{"b/sub/flag", ""}}, {}, "",
       {"-e", "sub\\flag. ", "exit 0"}, {}, 0, "", "", {"b"}, {}, {}, {}, {}, OnHost::Windows,
       "POSIX names keep the dot and the blank"},
      // A device name in a path leads to the device: refused at the start.
      {"AStartThatNamesADevice", {"E/CON"}, {}, {}, "", {"-v", "-s", "@:\\E\\CON", "exit 0"}, {},
       1, "", "Can't change to \\E\\CON\n", {}, {}, {}, {}, {}, OnHost::Windows,
       "a POSIX folder may be named CON"},
      {"AStartInAFolderNamedCON", {"E/CON"}, {}, {}, "", {"-v", "-s", "@:\\E\\CON", "exit 0"}, {},
       0, "@:\\E\\CON->exit 0\n", "", {"E/CON"}, {}, {}, {}, {}, OnHost::Posix,
       "CON names a device on Windows"},
      {"CommandsSeeTheStartingDrivesFolder", {"S"}, {}, {"x"}, "S", {"-s", "#:\\", "@: & cd"}, {},
       0, "@:\\S\n@:\\S\n", "", {"#", "#x"}, {}, {}, {}, {}, OnHost::Windows,
       "only cmd.exe keeps a folder for each drive; POSIX commands see host folders"},
      {"AFolderSwappedForALinkBeforeItIsEntered", {"S/A", "S/B", "E"}, {}, {}, "S", {"exit 0"}, {},
       1, "", "B: " + Says(ENOTDIR) + "\n", {"S", "S/A"}, {}, {}, {}, {}, OnHost::Every, "",
       2, "rmdir S/B && ln -s ../E S/B"},
      {"AParentSwappedForALinkMidWalk", {"S/A/x", "S/A/y", "E/y"}, {}, {}, "S", {"exit 0"}, {},
       1, "", "@:\\S\\A: " + Says(ENOTDIR) + "\n", {"S", "S/A", "S/A/x"}, {}, {}, {}, {},
       OnHost::Every, "", 3, "mv S/A S/A.old && ln -s ../E S/A"},
      {"AParentReplacedMidWalk", {"S/A/x", "S/A/y"}, {}, {}, "S", {"exit 0"}, {},
       1, "", "@:\\S\\A: " + Says(ENOENT) + "\n", {"S", "S/A", "S/A/x"}, {}, {}, {}, {},
       OnHost::Every, "", 3, "mv S/A S/A.old && mkdir -p S/A/y"},
      {"TheStartingFolderVanishes", {"S"}, {}, {}, "S", {"-n", "exit 0"}, {},
       0, "", "@:\\S: " + Says(ENOENT) + "\n", {"S"}, {}, {}, {}, {}, OnHost::Every, "",
       1, "rmdir S"},
      // A's own command puts a link in its place, or only moves it: its
      // listing is of the very folder, and the way back to it for x finds out.
      {"AFolderReplacedByItsOwnCommand", {"S/A/x", "S/B", "E"}, {}, {}, "S", {"exit 0"}, {},
       1, "", "@:\\S\\A: " + Says(ENOTDIR) + "\n", {"S", "S/A"}, {}, {}, {}, {}, OnHost::Every, "",
       2, "mv S/A S/A.old && ln -s ../E S/A"},
      {"AFolderRenamedByItsOwnCommand", {"S/A/x", "S/B"}, {}, {}, "S", {"exit 0"}, {},
       1, "", "@:\\S\\A: " + Says(ENOENT) + "\n", {"S", "S/A"}, {}, {}, {}, {}, OnHost::Every, "",
       2, "mv S/A S/A.old"},
      // The initial folder swapped for a link to its renamed self while the
      // walk is on the other drive: the return finds out, at both steps.
      {"TheInitialFolderSwappedForALinkToItself", {"S"}, {}, {"x"}, "S", {"-s", "#:\\", "exit 0"}, {},
       0, "", "@:\\S: " + Says(ENOTDIR) + "\nFailed to return to drive @\n", {"#", "#x"}, {}, {}, {},
       {}, OnHost::Every, "", 1, "mv S S.old && ln -s S.old S"},
      // The long options, where the hosts agree.
      {"ExcludeByNameAndByPath",
       {"R/node_modules/a", "R/packages/web/dist", "R/packages/web/src", "R/tools/node_modules"}, {}, {},
       "R", {"-v", "--exclude=node_modules", "--exclude", "packages/*/dist", "exit 0"}, {}, 0,
       "@:\\R->exit 0\n@:\\R\\packages->exit 0\n@:\\R\\packages\\web->exit 0\n"
       "@:\\R\\packages\\web\\src->exit 0\n@:\\R\\tools->exit 0\n",
       "", {"R", "R/packages", "R/packages/web", "R/packages/web/src", "R/tools"}},
      // an excluded folder is no subfolder; the start is never excluded
      {"ExcludedFoldersMakeLeaves", {"node_modules/A/node_modules/x", "node_modules/B"}, {}, {},
       "node_modules", {"-l", "--exclude=node_modules", "exit 0"}, {}, 0, "", "",
       {"node_modules/A", "node_modules/B"}},
      {"ExcludeFoldsCaseOnWindows", {"S/Node_Modules/x", "S/B"}, {}, {}, "S",
       {"--exclude=node_modules", "exit 0"}, {}, 0, "", "", {"S", "S/B"}, {}, {}, {}, {},
       OnHost::Windows, "POSIX names are case-sensitive"},
      {"ExcludeFoldsCaseBeyondAsciiOnWindows", {"S/\xc3\x84rger/x", "S/B"}, {}, {}, "S",
       {"--exclude=\xc3\xa4rger", "exit 0"}, {}, 0, "", "", {"S", "S/B"}, {}, {}, {}, {},
       OnHost::Windows, "POSIX names are case-sensitive"},
      // '?' is one character, of two bytes here
      {"ExcludeQuestionMarkIsOneCharacter", {"S/caf\xc3\xa9/x", "S/cafe", "S/caff\xc3\xa9"}, {}, {},
       "S", {"--exclude=caf?", "exit 0"}, {}, 0, "", "", {"S", "S/caff\xc3\xa9"}},
      // a '/' at the end is dropped, one at the start is the start folder
      {"ExcludeGlobsWithSlashesAtTheirEnds", {"S/node_modules/x", "S/B/node_modules", "S/build", "S/B/build"},
       {}, {}, "S", {"--exclude=node_modules/", "--exclude=/build", "exit 0"}, {}, 0, "", "",
       {"S", "S/B", "S/B/build"}},
      {"ExcludeIsCaseSensitiveOnPosix", {"S/Node_Modules/x", "S/B"}, {}, {}, "S",
       {"--exclude=node_modules", "exit 0"}, {}, 0, "", "",
       {"S", "S/B", "S/Node_Modules", "S/Node_Modules/x"}, {}, {}, {}, {}, OnHost::Posix,
       "Windows names are the same whatever their case"},
      {"MaxDepth", {"S/A/A1/A11", "S/B"}, {}, {}, "S", {"-v", "--max-depth=1", "exit 0"}, {}, 0,
       "@:\\S->exit 0\n@:\\S\\A->exit 0\n@:\\S\\B->exit 0\n", "", {"S", "S/A", "S/B"}},
      // a folder at the deepest depth with subfolders is no leaf
      {"MaxDepthWithLeavesOnly", {"S/A/A1/A11", "S/B/B1"}, {}, {}, "S", {"-l", "--max-depth=2", "exit 0"},
       {}, 0, "", "", {"S/B/B1"}},
      {"EachTopLevelFolder", {"S/A/A1", "S/B"}, {}, {}, "S",
       {"-v", "--min-depth=1", "--max-depth=1", "exit 0"}, {}, 0, "@:\\S\\A->exit 0\n@:\\S\\B->exit 0\n",
       "", {"S/A", "S/B"}},
      {"NoRecurseWinsOverDepths", {"S/A"}, {}, {}, "S", {"-n", "--min-depth=1", "exit 0"}, {}, 0, "", "",
       {"S"}},
      {"DryRun", {"S/A", "S/B"}, {{"S/A/flag", ""}}, {}, "S", {"--dry-run", "-e", "flag", "echo", "%p", "%m"},
       {}, 0, "@:\\S\\A->echo \\S\\A flag\n", "", {}},
      {"DryRunWithEchoIsNotDoubled", {"S/A"}, {}, {}, "S", {"-v", "--dry-run", "exit 255"}, {}, 0,
       "@:\\S->exit 255\n@:\\S\\A->exit 255\n", "", {}},
      {"FailFast", {"S/A", "S/B", "S/C"}, {{"S/B/flag", ""}, {"S/C/flag", ""}}, {}, "S",
       {"--fail-fast", "-e", "flag", "exit 2"}, {}, 1, "", "Shell returned 2 in @:\\S\\B; aborting ramble\n",
       {"S/B"}},
      {"Summary", {"S/A", "S/B", "S/C"}, {{"S/B/flag", ""}, {"S/C/flag", ""}}, {}, "S",
       {"--summary", "-e", "flag", "exit 3"}, {}, 1, "",
       "2 of 2 commands failed:\n  @:\\S\\B: status 3\n  @:\\S\\C: status 3\n", {"S/B", "S/C"}},
      {"SummaryWithFailFast", {"S/A", "S/B", "S/C"}, {{"S/B/flag", ""}, {"S/C/flag", ""}}, {}, "S",
       {"--summary", "--fail-fast", "-e", "flag", "exit 3"}, {}, 1, "",
       "Shell returned 3 in @:\\S\\B; aborting ramble\n1 of 1 commands failed:\n  @:\\S\\B: status 3\n",
       {"S/B"}},
      {"SummaryOfNoFailure", {"S/A"}, {}, {}, "S", {"--summary", "exit 0"}, {}, 0, "",
       "0 of 2 commands failed\n", {"S", "S/A"}},
      {"AnUnknownOption", {"S/A"}, {}, {}, "S", {"--exlude=A", "exit 0"}, {}, 2, "",
       "ramble: unknown option '--exlude'; did you mean '--exclude'?\n", {}},
      {"AMixThatIsRefused", {"S/A"}, {}, {}, "S", {"--dry-run", "--print"}, {}, 2, "",
       "ramble: options '--print' and '--dry-run' cannot be used together: they print different things\n",
       {}},
      {"PrintOnWindows", {"S/A/x", "S/B"}, {{"S/B/flag", ""}}, {}, "S", {"--print", "-e", "flag"}, {}, 0,
       "@:\\S\\B\n", "", {}, {}, {}, {}, {}, OnHost::Windows, "POSIX prints the host folder's path"},
      // a folder's command starts once its parent's has ended
      {"JobsEchoEachCommandInTheWalksOrder", {"S/A"}, {}, {}, "S", {"--jobs=2", "-v", "exit 0"}, {}, 0,
       "@:\\S->exit 0\n@:\\S\\A->exit 0\n", "", {"S", "S/A"}},
      // x is 256 characters deep: passed over, and the walk goes on beside S's first folder
      {"KeepGoingPastAPathOver255Characters", {Levels() + "/x/y", "S/z"}, {}, {}, "S",
       {"--keep-going", "-l", "exit 0"}, {}, 1, "",
       "ramble: @:\\" + Backslashed(Levels()) + "\\x: path longer than 255 bytes, passed over\n", {"S/z"}},
      {"KeepGoingPastAFolderSwappedForALink", {"S/A", "S/B", "S/C", "E"}, {}, {}, "S",
       {"--keep-going", "exit 0"}, {}, 1, "", "ramble: @:\\S\\B: " + Says(ENOTDIR) + ", passed over\n",
       {"S", "S/A", "S/C"}, {}, {}, {}, {}, OnHost::Every, "", 2, "rmdir S/B && ln -s ../E S/B"},
      // the rest of a level whose folder was swapped for a link, or renamed
      // by its own command, is passed over; the walk goes on beside it
      {"KeepGoingPastAParentSwappedForALink", {"S/A/x", "S/A/y", "S/B", "E/y"}, {}, {}, "S",
       {"--keep-going", "exit 0"}, {}, 1, "", "ramble: @:\\S\\A: " + Says(ENOTDIR) + ", passed over\n",
       {"S", "S/A", "S/A/x", "S/B"}, {}, {}, {}, {}, OnHost::Every, "", 3,
       "mv S/A S/A.old && ln -s ../E S/A"},
      {"KeepGoingPastAFolderRenamedByItsOwnCommand", {"S/A/x", "S/B"}, {}, {}, "S",
       {"--keep-going", "exit 0"}, {}, 1, "", "ramble: @:\\S\\A: " + Says(ENOENT) + ", passed over\n",
       {"S", "S/A", "S/B"}, {}, {}, {}, {}, OnHost::Every, "", 2, "mv S/A S/A.old"},
      // a file or a named pipe in a folder's place is never opened as one,
      // which for a pipe would wait for a writer for ever
      {"KeepGoingPastAFolderSwappedForAFile", {"S/A", "S/B", "S/C"}, {}, {}, "S",
       {"--keep-going", "exit 0"}, {}, 1, "", "ramble: @:\\S\\B: " + Says(ENOTDIR) + ", passed over\n",
       {"S", "S/A", "S/C"}, {}, {}, {}, {}, OnHost::Every, "", 2, "rmdir S/B && echo x > S/B"},
      {"AFolderSwappedForAPipeStopsTheRun", {"S/A", "S/B", "S/C"}, {}, {}, "S", {"exit 0"}, {}, 1, "",
       "B: " + Says(ENOTDIR) + "\n", {"S", "S/A"}, {}, {}, {}, {}, OnHost::Posix,
       "a Windows folder holds no named pipe", 2, "rmdir S/B && mkfifo S/B"},
      {"KeepGoingPastAFolderSwappedForAPipe", {"S/A", "S/B", "S/C"}, {}, {}, "S",
       {"--keep-going", "exit 0"}, {}, 1, "", "ramble: @:\\S\\B: " + Says(ENOTDIR) + ", passed over\n",
       {"S", "S/A", "S/C"}, {}, {}, {}, {}, OnHost::Posix, "a Windows folder holds no named pipe", 2,
       "rmdir S/B && mkfifo S/B"},
      {"OneFileSystemAndAFolderSwappedForALink", {"S/A", "S/B", "S/C", "E"}, {}, {}, "S",
       {"--one-file-system", "exit 0"}, {}, 1, "", "B: " + Says(ENOTDIR) + "\n", {"S", "S/A"}, {}, {}, {},
       {}, OnHost::Every, "", 2, "rmdir S/B && ln -s ../E S/B"},
      {"KeepGoingOneFileSystemAndAFolderSwappedForALink", {"S/A", "S/B", "S/C", "E"}, {}, {}, "S",
       {"--keep-going", "--one-file-system", "exit 0"}, {}, 1, "",
       "ramble: @:\\S\\B: " + Says(ENOTDIR) + ", passed over\n", {"S", "S/A", "S/C"}, {}, {}, {}, {},
       OnHost::Every, "", 2, "rmdir S/B && ln -s ../E S/B"},
  };
  // The table is const and lives until the program ends, so references to its rows stay valid.
  return Cases;
}

namespace {

// Fills the drive letters into a copy of Text: with 'C' and 'D', "#:\W" becomes "D:\W" and "Failed
// to return to drive @" names C. Every '@' and '#' is replaced, so a row cannot use either as
// itself in its arguments, expected output or commands. File contents do not pass through here,
// which is why a Makefile in the table can begin with "# lib".
std::string Place(std::string Text, char Drive, char Second) {
  for (char& C : Text) {
    // One pass with else-if, so a letter just put in is not looked at again. Two replacements one
    // after the other would go wrong if the first drive's letter were itself a marker.
    if (C == '@') C = Drive;
    else if (C == '#') C = Second;
  }
  return Text;
}

// The table writes line ends as "\n" alone, while a Windows program's text output ends lines with
// "\r\n"; without the carriage returns one expected text serves both. Every one is dropped,
// wherever it stands in the line.
std::string WithoutCarriageReturns(std::string Text) {
  Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end());
  return Text;
}

}  // namespace

// Runs one row. T supplies the folders, the log and the program; Drive and Second are the letters
// under which the program sees the test tree and the folder T.DriveD(); Host is the host the
// tested program is for. The checks are EXPECTs, which do not stop at the first difference, so one
// run shows a wrong status together with the output and the folders that go with it.
void CheckSharedCase(const CliTest& T, const SharedCase& C, char Drive, char Second, OnHost Host) {
  SCOPED_TRACE(C.Name);
  // Comes before anything is created, so a row for the other host leaves nothing behind.
  // GTEST_SKIP returns from this function only; a caller that has more to do goes on after it.
  if (C.Only != OnHost::Every && C.Only != Host) GTEST_SKIP() << C.Why;
  // The folders come first because the links, the hidden marks and the files that follow are
  // placed in or on them. A folder can also stand where a file is looked for: "c/flag" in
  // FileExistsMode is a folder, and no command is expected in c.
  T.MakeDirs(C.Dirs);
  // The target is given relative to the tree, like the link itself, and T.Tree turns it into a
  // path before the link is made.
  for (const auto& [Rel, Target] : C.Links) T.MakeLink(Rel, T.Tree(Target));
  for (const auto& Rel : C.Hidden) T.MarkHidden(Rel);
  for (const auto& [Rel, Content] : C.Files) T.WriteFile(Rel, Content);
  // a planted recorder logs if it is ever run in place of the interpreter
  for (const auto& Rel : C.Planted) std::filesystem::copy_file(RECORDER_EXE, T.Tree(Rel));
  // Makes the folders of the second drive level by level, since mkdir creates only the last part
  // of a path. "x/y" first makes x below DriveD(), then x/y.
  for (const auto& Rel : C.SecondDirs) {
    std::string Path = T.DriveD();
    // For "x/y", Start is 0, then 2, then 4, which is past the size 3 and ends the loop. When no
    // slash is left, End becomes the size, so Start always moves beyond it. An empty Rel takes one
    // round, on the drive's top folder itself.
    for (size_t Start = 0; Start <= Rel.size();) {
      size_t End = Rel.find('/', Start);
      if (End == std::string::npos) End = Rel.size();
      Path += "/" + Rel.substr(Start, End - Start);
      // The result is not looked at: a level that an earlier entry already made gives an error
      // here that does not matter. A folder that is really absent shows later, in the list of
      // folders run in.
      mkdir(Path.c_str(), 0755);
      Start = End + 1;
    }
  }
  std::vector<std::string> Args;
  for (const auto& A : C.Args) Args.push_back(Place(A, Drive, Second));
  // A copy, as the row is const and shared, and the pause variable may have to be added for this
  // run.
  EnvList Env = C.Env;
  // Tells the helper thread that the program has ended. Both threads use it at the same time,
  // hence the atomic. It is declared before the thread that refers to it, and the thread is joined
  // before it goes out of scope.
  std::atomic<bool> Ended{false};
  std::thread MidWalk;
  // PauseAt counts the commands logged. With 2, in a tree of S, S/A and S/B, the recorder stops
  // after the command in S/A; the helper then swaps S/B, and the walk meets the change when it
  // goes on to B.
  if (C.PauseAt > 0) {
    Env.emplace_back("RAMBLE_TEST_PAUSE_AT", std::to_string(C.PauseAt));
    // From here to the join below there must be no return, and so no ASSERT: destroying a
    // std::thread that is still joinable ends the whole test program.
    MidWalk = std::thread([&] {
      std::string Paused = T.LogPath() + ".paused";
      while (!Ended && access(Paused.c_str(), F_OK) != 0) usleep(5000);
      // The program ended without reaching its pause. Leaving without the ".go" file is what lets
      // the check after the join notice it.
      if (Ended) return;
      // Runs in the top folder of the tree, as the commands name their paths from there. A link's
      // own target counts from the link's folder, though: "ln -s ../E S/B" leads from S to the E
      // beside it. The recorder waits 6000 rounds of 10 ms, about a minute, and then goes on by
      // itself, so the change has to be done by then.
      RunResult Done = RunProgram("/bin/sh", {"-c", C.MidWalk}, T.Tree(), {});
      // A failure here does not end the thread, so ".go" is still written and the recorder does
      // not sit out its wait. SCOPED_TRACE holds for its own thread only, so the message names the
      // shell command instead of relying on the case's name.
      EXPECT_EQ(Done.Status, 0) << C.MidWalk << ": " << Done.Err;
      // Written only after the shell command has ended, so the walk never goes on over a half-made
      // change. The recorder looks only for the file's existence, not its content.
      std::ofstream(T.LogPath() + ".go") << "go\n";
    });
  }
  // Returns once the program has ended; the helper thread does its work during this call.
  RunResult R = T.Ramble(Args, C.Cwd, Env);
  // Has to be set before the join: a helper still waiting for a pause that never came would
  // otherwise loop for ever, and the join with it.
  Ended = true;
  if (MidWalk.joinable()) MidWalk.join();
  if (C.PauseAt > 0) {
    // Without this a row whose pause was never reached could pass although its change to the tree
    // was never made.
    EXPECT_TRUE(std::ifstream(T.LogPath() + ".go").good()) << "the run ended before its pause";
  }
  EXPECT_EQ(R.Status, C.Status);
  // Rows without an expected stdout are those whose commands echo paths with backslashes. Most of
  // them check the logged command text instead, further down.
  if (C.Out) {
    EXPECT_EQ(WithoutCarriageReturns(R.Out), Place(*C.Out, Drive, Second));
  }
  EXPECT_EQ(WithoutCarriageReturns(R.Err), Place(C.Err, Drive, Second));
  // Checked even when the row's list is empty, which is how the rows for --dry-run, --print and
  // refused options make sure that no command was started.
  EXPECT_EQ(T.LoggedDirs(), C.Ran);
  // An empty list means here that the commands are not compared, not that none may run. Otherwise
  // their number and order count as well as their text.
  if (!C.Commands.empty()) {
    std::vector<std::string> Got, Want;
    for (const auto& Rec : T.Log()) Got.push_back(Rec.Command);
    // With 'C' as the first drive, SpecialArguments expects "echo C: \Foo\Src \Orbit\Src mk all
    // 100%": -p changes %p but not %i, and "%%" becomes a single percent sign.
    for (const auto& Cmd : C.Commands) Want.push_back(Place(Cmd, Drive, Second));
    EXPECT_EQ(Got, Want);
  }
}
