// The usage screens, exactly as the user sees them.
#include "invocation/usage.h"

#include <cstdio>
#include <cstdlib>

#include "invocation/settings.h"

namespace {

// Each row is a printf format printed with no values, so a percent sign must be doubled: "%%d"
// reaches the screen as "%d", while a lone "%d" would make fprintf fetch an argument that was
// never passed.
constexpr const char* ShortScreen[] = {
    "Switches:\n",
    "-h, -?\tthis usage screen\t-v\tVerbose\n",
    "-o\tdup Output\t\t-l\tLeaves only\n",
    "-n\tNo recurse\t\t-s\tSet Initial dir\n",
    "-m r\tMakefile mode, rule='r'\t-M f r\tMakefile name='f', rule='r'\n",
    "-e\tfile Exists mode\t-p n s\tPath arg 'n' substitute with 's'\n",
    "\nSpecial args:\n",
    "%%d\tCurr. Working drv\t%%p\tCurr. Working dir\n",
    "%%i\tInitial dir\t\t%%s\tStart dir\n",
    "%%m\tMakefile name\t\t%%r\tmakefile Rule\n",
};

// The same rule for percent signs holds here. The -m text about a missing command rests on
// HandleArgument, which builds "make " plus the rule only when the rule is the last entry: "-m
// clean" gives "make clean".
constexpr const char* DetailedScreen[] = {
    "Switches:\n",
    "-h, -?\tThis Usage screen.\n",
    "-v\tverbose mode -- displays each dirname before performing command.\n",
    "-o\tdup Output mode -- copies stderr to stdout.\n",
    "-l\tLeaves only mode -- Only performs command in bottommost dirs.\n",
    "-n\tno recurse -- does not go into subdirs.\n",
    "-s path\tSet initial drive & dir.\n",
    "-M f r\tSpecial check for 'make'.  This checks each dir for file 'f', and, if\n",
    "\tit exists, checks for rule 'r' in that file.  If both conditions\n",
    "\tare met, ramble performs the given command, else dir. will be skipped.\n",
    "\tNote that 'rule' is assumed to be anchored left, and is a simple\n",
    "\tchar-by-char match (no wildcards) -- not a Regular Expression!\n",
    "\tSample: ramble -v -m makefile.dos lib make -f makefile.dos lib\n",
    "-m r\tSame as \"-M\" but assumes file is \"Makefile\".\n",
    "\tAlso, if no command is supplied, assumes command is 'make' with a 1st arg\n",
    "\t of 'r'.  Sample:  \"ramble -m clean\" does a \"make clean\" in every dir.\n",
    "\twith a \"makefile\" file containing a \"clean\" rule.\n",
    "-e f\tCheck for file existance.  This checks each dir for file 'f', and, if\n",
    "\tit exists, performs the given command, else dir. will be skipped.\n",
    "-p n s\tSubstitutes Path segment 'n' with 's'.  Sample: in the C:\\Orbit\\Src\n",
    "\tdir:  ramble -n -p 1 Foo echo S:%%p  displays S:\\Foo\\Src\n",
    "\nSpecial args:\n",
    "%%d\tcurrent working drive\n",
    "%%p\tcurrent working directory (without drive)\n",
    "%%i\tinitial working directory\n",
    "%%s\tstarting directory (1st parm after -s)\n",
    "%%m\tmakefile name (1st parm after -m) (-m mode only)\n",
    "%%r\tmakefile rule (2nd parm after -m) (-m mode only)\n",
};

// The lines are the fixed formats of the tables above, printed as formats so
// that their "%%" come out as single percent signs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <size_t N>
void PrintLines(std::FILE* Stream, const char* const (&Lines)[N]) {
  // N is deduced from the table, so a row can be added without changing a count.
  for (const char* Line : Lines) std::fprintf(Stream, Line);
}
#pragma GCC diagnostic pop

}  // namespace

// Write results are not checked here. For --help on standard output, OutputStatus catches a
// failure later through fflush and ferror.
void PrintUsage(std::FILE* Stream, bool Detailed) {
  std::fprintf(Stream, "Ramble %s - Traverses dir tree, performing command in each dir.\n",
               VersionText);
  std::fprintf(Stream, "Written by the ramble developers; free to use, share and change.\n");
  std::fprintf(Stream, "\nUsage: [switches] command [args]\n");
  if (!Detailed) {
    // HandleSwitch looks only at the letter after the dash, so "-help" acts as -h and "-verbose"
    // as -v.
    std::fprintf(Stream, "[Use \"%s -help -verbose\" for a more detailed usage screen]\n\n",
                 Settings.ProgName);
    PrintLines(Stream, ShortScreen);
  } else {
    PrintLines(Stream, DetailedScreen);
  }
  // Once the first command word is read, later words go to the command even if they begin with
  // '-'; an unknown switch before it is reported and dropped.
  std::fprintf(Stream, "\nAll unrecognized args will be passed to the new subshell as the command\n");
  std::fprintf(Stream, "to perform and its args.\n");
}

// Never returns. RambleMain calls it before SetupDirs, so no directory has been changed that would
// need restoring.
void Usage() {
  // The whole command line has been parsed by now, so "-v -h" and "-h -v" both give the detailed
  // screen.
  PrintUsage(stderr, Settings.Verbose != 0);
  // The status is 1 even when -h asked for the screen, unlike --help, which ends with 0 if its
  // output was written.
  std::exit(1);
}
