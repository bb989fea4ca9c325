// Switch parsing: switches first, then directory-test values, then the command.
#include <cstdio>
#include <cstring>

#include "invocation/options.h"
#include "invocation/settings.h"

namespace {

// Appends Text to Command, or marks the template as too long; a template that
// does not fit is refused by main rather than run cut short.
void AppendToCommand(const char* Prefix, const char* Text) {
  if (Settings.CommandTooLong) return;
  size_t Used = std::strlen(Settings.Command);
  size_t Extra = std::strlen(Prefix) + std::strlen(Text);
  if (Used + Extra > BufLen - 1) {
    Settings.CommandTooLong = 1;
    return;
  }
  std::strcat(Settings.Command, Prefix);
  std::strcat(Settings.Command, Text);
}

// Each handler acts on the switch at argv[I] and returns how many of the
// following entries it consumed.
using SwitchHandler = int (*)(int argc, char* argv[], int I);

int SetVerbose(int, char*[], int) { Settings.Verbose = 1; return 0; }
int SetDupOutput(int, char*[], int) { Settings.DupOutput = 1; return 0; }
int SetNoRecurse(int, char*[], int) { Settings.NoRecurse = 1; return 0; }
int SetLeavesOnly(int, char*[], int) { Settings.LeavesOnly = 1; return 0; }
int SetHelp(int, char*[], int) { Settings.Help = 1; return 0; }

int SetMakefileMode(int, char*[], int) {
  Settings.CheckState = 2;
  Settings.CheckFile = "Makefile";
  Settings.MakeMode = 2;
  return 0;
}

int SetNamedMakefileMode(int, char*[], int) {
  Settings.CheckState = 1;
  Settings.MakeMode = 1;
  return 0;
}

int SetExistsMode(int, char*[], int) {
  Settings.CheckState = 1;
  return 0;
}

// A trailing -s takes the vector's null entry, which leaves StartDir absent.
int SetStartDir(int, char* argv[], int I) {
  Settings.StartDir = argv[I + 1];
  return 1;
}

int SetDebug(int, char* argv[], int I) {
  const unsigned char* Arg = reinterpret_cast<const unsigned char*>(argv[I]);
  int Level = Arg[2] - '0';
  Settings.Debug = Level < 1 ? 1 : Level;
  return 0;
}

// Never reads past the argument vector: a -p lacking its number takes
// nothing, and one lacking its text leaves SegStr absent.
int SetPathSegment(int argc, char* argv[], int I) {
  if (I + 1 >= argc) return 1;
  Settings.SegNum = static_cast<unsigned char>(argv[I + 1][0]) - '0';
  Settings.SegStr = I + 2 < argc ? argv[I + 2] : nullptr;
  return 2;
}

struct SwitchEntry {
  char Letter;
  SwitchHandler Handler;
};

constexpr SwitchEntry Switches[] = {
    {'v', SetVerbose},       {'o', SetDupOutput},
    {'n', SetNoRecurse},     {'l', SetLeavesOnly},
    {'m', SetMakefileMode},  {'M', SetNamedMakefileMode},
    {'e', SetExistsMode},    {'s', SetStartDir},
    {'d', SetDebug},         {'p', SetPathSegment},
    {'?', SetHelp},          {'h', SetHelp},
};

int HandleSwitch(int argc, char* argv[], int I) {
  unsigned char Letter = static_cast<unsigned char>(argv[I][1]);
  for (const SwitchEntry& Entry : Switches)
    if (static_cast<unsigned char>(Entry.Letter) == Letter)
      return Entry.Handler(argc, argv, I);
  std::fprintf(stderr, "ignoring unrecognized switch \"-%c\"\n", Letter);
  return 0;
}

void HandleArgument(int argc, char* argv[], int I) {
  const char* Arg = argv[I];
  if (Settings.CheckState == 1) {
    Settings.CheckFile = Arg;
    Settings.CheckState = 2;
  } else if (Settings.CheckState == 2 && Settings.MakeMode != 0) {
    Settings.Rule = Arg;
    Settings.CheckState = 3;
    if (Settings.MakeMode == 2 && I == argc - 1) AppendToCommand("make ", Arg);
  } else {
    AppendToCommand(Settings.Command[0] ? " " : "", Arg);
  }
}

}  // namespace

void ParseArgs(int argc, char* argv[]) {
  bool SwitchesEnded = false;
  for (int I = 1; I < argc; ++I) {
    if (!SwitchesEnded && argv[I][0] == '-' && argv[I][1] == '-' && argv[I][2]) {
      // A refused long option ends the reading: nothing is to run.
      int Taken = ReadLongOption(argc, argv, I);
      if (Taken < 0) return;
      I += Taken;
    } else if (!SwitchesEnded && argv[I][0] == '-') {
      I += HandleSwitch(argc, argv, I);
    } else {
      SwitchesEnded = true;
      HandleArgument(argc, argv, I);
    }
  }
}
