// The long options: one table, a row each, read as getopt_long reads them
// but never by a prefix, since a prefix taken today would mean another
// option once one is added.
#include "invocation/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "invocation/settings.h"
#include "platform/platform.h"

LongOptionSettings Options;

namespace {

enum class Takes { Nothing, Value, MaybeValue };

// Sets what the option asks for from Value (null where it took none);
// returns the reason it is refused, or an empty text.
using OptionSetter = std::string (*)(const char* Name, const char* Value);

struct LongOption {
  const char* Name;
  Takes Value;
  const char* ValueName;  // as --help shows it
  const char* Help;       // one line
  OptionSetter Set;
};

std::string Quoted(const char* Name) { return std::string("'--") + Name + "'"; }

// A whole number from Low to High, all of Text.
std::string ReadNumber(const char* Name, const char* Text, long Low, long High, long& Out) {
  char* End = nullptr;
  errno = 0;
  long Value = Text[0] >= '0' && Text[0] <= '9' ? std::strtol(Text, &End, 10) : 0;
  if (!End || *End || errno == ERANGE || Value < Low || Value > High)
    return "option " + Quoted(Name) + " takes a whole number from " + std::to_string(Low) +
           " to " + std::to_string(High) + ", not '" + Text + "'";
  Out = Value;
  return {};
}

std::string SetFlag(int& Flag) {
  Flag = 1;
  return {};
}

std::string SetHelp(const char*, const char*) { return SetFlag(Options.Help); }
std::string SetVersion(const char*, const char*) { return SetFlag(Options.Version); }
std::string SetOneFileSystem(const char*, const char*) { return SetFlag(Options.OneFileSystem); }
std::string SetDryRun(const char*, const char*) { return SetFlag(Options.DryRun); }
std::string SetKeepGoing(const char*, const char*) { return SetFlag(Options.KeepGoing); }
std::string SetFailFast(const char*, const char*) { return SetFlag(Options.FailFast); }
std::string SetSummary(const char*, const char*) { return SetFlag(Options.Summary); }
std::string SetPrint(const char*, const char*) { Options.Print = 2; return {}; }
std::string SetPrint0(const char*, const char*) { Options.Print = 1; return {}; }

std::string SetProgress(const char*, const char*) { return SetFlag(Options.Progress); }

// The most commands run at once: each holds a pipe or two and a folder.
constexpr long MostJobs = 1024;

// --jobs alone: as many as the processors the process may run on.
std::string SetJobs(const char* Name, const char* Value) {
  if (!Value) {
    Options.Jobs = std::min<long>(platform::Processors(), MostJobs);
    return {};
  }
  return ReadNumber(Name, Value, 1, MostJobs, Options.Jobs);
}

std::string AddExclude(const char* Name, const char* Glob) {
  if (!Glob[0]) return "option " + Quoted(Name) + " takes a glob, not an empty text";
  // As in the ignore files of git and fd: a '/' at the end says that the
  // name is a folder's, which every name the walk matches is, so it is
  // dropped rather than make a glob that matches nothing; one at the start
  // ties the glob to the start folder (see MatchesGlob).
  std::string Text = Glob;
  while (Text.size() > 1 && (Text.back() == '/' || Text.back() == '\\')) Text.pop_back();
  Options.Excludes.push_back(Text);
  return {};
}

// A path holds at most 255 bytes, so no folder lies deeper than 127 below
// the start; the bound only keeps the number a number.
constexpr long DeepestDepth = INT_MAX;

std::string SetMaxDepth(const char* Name, const char* Value) {
  return ReadNumber(Name, Value, 0, DeepestDepth, Options.MaxDepth);
}

std::string SetMinDepth(const char* Name, const char* Value) {
  return ReadNumber(Name, Value, 0, DeepestDepth, Options.MinDepth);
}

constexpr LongOption Table[] = {
    {"help", Takes::Nothing, "", "the detailed screen and this list, on standard output", SetHelp},
    {"version", Takes::Nothing, "", "the version, on standard output", SetVersion},
    {"exclude", Takes::Value, "GLOB",
     "leave out folders whose name matches GLOB, or whose path below the start does if it holds /",
     AddExclude},
    {"max-depth", Takes::Value, "N", "enter no folder deeper than N below the start (itself 0)",
     SetMaxDepth},
    {"min-depth", Takes::Value, "N", "run only in folders N or more below the start",
     SetMinDepth},
    {"one-file-system", Takes::Nothing, "",
     "leave out folders on another file system than the start", SetOneFileSystem},
    {"dry-run", Takes::Nothing, "", "print each folder and the command it would run; run nothing",
     SetDryRun},
    {"print", Takes::Nothing, "", "print the host path of each folder, one a line; run nothing",
     SetPrint},
    {"print0", Takes::Nothing, "", "the same, each path ended by a NUL byte", SetPrint0},
    {"keep-going", Takes::Nothing, "",
     "pass over a folder that cannot be entered or read, say so, and go on", SetKeepGoing},
    {"fail-fast", Takes::Nothing, "", "stop at the first command that fails, naming its folder",
     SetFailFast},
    {"summary", Takes::Nothing, "", "list the folders whose command failed, at the end",
     SetSummary},
    {"jobs", Takes::MaybeValue, "N",
     "run up to N commands at once (alone: one a processor), output in walk order", SetJobs},
    {"progress", Takes::Nothing, "",
     "keep a line of progress at the foot of standard error, where that is a terminal",
     SetProgress},
};

// How many edits (a byte put in, left out, changed, or two swapped) make A into B.
size_t Distance(const std::string& A, const std::string& B) {
  std::vector<std::vector<size_t>> D(A.size() + 1, std::vector<size_t>(B.size() + 1));
  for (size_t I = 0; I <= A.size(); ++I) D[I][0] = I;
  for (size_t J = 0; J <= B.size(); ++J) D[0][J] = J;
  for (size_t I = 1; I <= A.size(); ++I)
    for (size_t J = 1; J <= B.size(); ++J) {
      size_t Cost = A[I - 1] == B[J - 1] ? 0 : 1;
      D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + Cost});
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
    }
  return D[A.size()][B.size()];
}

// The known name closest to Name, where one is close: a few edits away, or
// one that Name begins.
const char* Nearest(const std::string& Typed) {
  // in capitals by mistake, a name is as close as in small letters
  std::string Name = Typed;
  for (char& C : Name)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  const char* Best = nullptr;
  size_t BestDistance = SIZE_MAX;
  for (const LongOption& Row : Table) {
    std::string Known = Row.Name;
    size_t D = Distance(Name, Known);
    if (Name.size() >= 3 && Known.compare(0, Name.size(), Name) == 0) D = std::min<size_t>(D, 1);
    if (D < BestDistance) Best = Row.Name, BestDistance = D;
  }
  return BestDistance <= std::max<size_t>(2, Name.size() / 4) ? Best : nullptr;
}

int Refuse(const std::string& Reason) {
  std::fprintf(stderr, "ramble: %s\n", Reason.c_str());
  Options.Failed = 1;
  return -1;
}

}  // namespace

int ReadLongOption(int argc, char* argv[], int I) {
  const char* Text = argv[I] + 2;
  const char* Equals = std::strchr(Text, '=');
  std::string Name = Equals ? std::string(Text, Equals) : std::string(Text);
  const LongOption* Row = nullptr;
  for (const LongOption& Candidate : Table)
    if (Name == Candidate.Name) Row = &Candidate;
  if (!Row) {
    std::string Reason = "unknown option '--" + Name + "'";
    if (const char* Near = Nearest(Name)) Reason += std::string("; did you mean '--") + Near + "'?";
    return Refuse(Reason);
  }
  const char* Value = Equals ? Equals + 1 : nullptr;
  int Taken = 0;
  if (Row->Value == Takes::Nothing && Value)
    return Refuse("option " + Quoted(Row->Name) + " takes no value");
  if (Row->Value == Takes::Value && !Value) {
    if (I + 1 >= argc)
      return Refuse("option " + Quoted(Row->Name) + " needs a value (" + Row->ValueName + ")");
    Value = argv[I + 1];
    Taken = 1;
  }
  if (std::string Reason = Row->Set(Row->Name, Value); !Reason.empty()) return Refuse(Reason);
  Options.Given.push_back(Row->Name);
  return Taken;
}

int CheckOptionMix() {
  auto Has = [](const char* Name) {
    return std::find(Options.Given.begin(), Options.Given.end(), Name) != Options.Given.end();
  };
  const char* Prints = Has("print0") ? "print0" : Has("print") ? "print" : nullptr;
  std::string Reason;
  if (Has("print") && Has("print0"))
    Reason = "options '--print' and '--print0' cannot be used together";
  else if (Prints && Options.DryRun)
    Reason = std::string("options '--") + Prints + "' and '--dry-run' cannot be used together: "
             "they print different things";
  else if (Prints && Settings.Verbose && !Settings.Help)
    Reason = std::string("option '--") + Prints + "' and the switch -v cannot be used together: "
             "both write to standard output";
  // -d's first and last lines, debug= and Total, would be read as paths
  else if (Prints && Settings.Debug && !Settings.Help)
    Reason = std::string("option '--") + Prints + "' and the switch -d cannot be used together: "
             "both write to standard output";
  // -o would send ramble's own messages, such as a warning or a folder
  // passed over, among the paths
  else if (Prints && Settings.DupOutput && !Settings.Help)
    Reason = std::string("option '--") + Prints + "' and the switch -o cannot be used together: "
             "messages would go among the paths";
  if (Reason.empty()) return 0;
  Refuse(Reason);
  return 2;
}

void PrintLongOptions(std::FILE* Stream) {
  std::fprintf(Stream, "\nLong options (this program's own):\n");
  for (const LongOption& Row : Table) {
    std::string Spelt = std::string("--") + Row.Name;
    if (Row.Value == Takes::Value) Spelt += std::string("=") + Row.ValueName;
    if (Row.Value == Takes::MaybeValue) Spelt += std::string("[=") + Row.ValueName + "]";
    std::fprintf(Stream, "  %-19s %s\n", Spelt.c_str(), Row.Help);
  }
}
