// The one record a run is configured with, and the parser that fills it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

// Length of every path and command buffer, and of a line of a tested file.
constexpr int16_t BufLen = 256;

// A path text has a drive prefix when its second character is ':'.
inline bool HasDrivePrefix(const char* Text) { return Text[0] && Text[1] == ':'; }

// Shown in the banner of the usage screens.
constexpr const char VersionText[] = "ver 1.5, 20-Apr-95";

struct RunSettings {
  char Command[BufLen] = {};     // command words joined by blanks, or "make " and the rule
  char InitDir[BufLen] = {};     // drive and directory current at start
  const char* ProgName = nullptr;
  int32_t Debug = 0;
  int32_t Verbose = 0;
  int32_t DupOutput = 0;
  int32_t NoRecurse = 0;
  int32_t LeavesOnly = 0;
  int32_t MakeMode = 0;          // 0 none, 1 -M (named file), 2 -m ("Makefile")
  int32_t CheckState = 0;        // 0 no test, 1 file awaited, 2 rule awaited, 3 complete
  int32_t Help = 0;
  const char* CheckFile = nullptr;
  const char* Rule = nullptr;
  uint16_t Total = 0;            // calls of RunInDir; wraps after 65535
  int32_t SegNum = 0;
  const char* SegStr = nullptr;
  const char* StartDir = nullptr;
  std::unique_ptr<char[]> RuleColon;  // Rule with its colon; built on the first make-rule test
  int32_t RuleColonLen = 0;
  // Set when the command words do not fit in Command; the run is refused.
  int32_t CommandTooLong = 0;
  // The first error met writing standard output, which makes a normal end fail.
  int32_t OutputError = 0;
};

extern RunSettings Settings;

// Notes the first failure to write standard output, from the Result of a
// printf or an fflush on it.
inline void NoteOutput(int Result) {
  if (Result < 0 && !Settings.OutputError) Settings.OutputError = errno;
}

// Where the walk's own lines about a folder go (-d's, the warnings of an
// expansion): standard error, or, while a parallel run holds the folder's
// output, the text this points to, written in the folder's turn.
extern std::string* NotesHeld;

// Writes such a line: a fixed printf format and its values.
void WalkNote(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// Fills Settings from the argument vector (argv[argc] is null). Never ends
// the process; an unrecognised switch is reported on standard error.
void ParseArgs(int argc, char* argv[]);
