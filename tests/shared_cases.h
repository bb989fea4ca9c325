// Command-line cases whose behaviour is the same on every host, written with
// '@' for the drive of the tree and '#' for the second drive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"

// Hosts whose behaviour differs are named, so that a case is marked rather
// than dropped where it does not apply.
enum class OnHost { Every, Posix, Windows };

struct SharedCase {
  const char* Name;
  std::vector<std::string> Dirs;                                // folders of the tree
  std::vector<std::pair<std::string, std::string>> Files;       // files of the tree
  std::vector<std::string> SecondDirs;                          // folders of the second drive
  std::string Cwd;                                              // where ramble starts
  std::vector<std::string> Args;
  EnvList Env;                                                  // changes to the environment
  int Status;
  std::optional<std::string> Out;                               // unchecked when absent
  std::string Err;
  std::vector<std::string> Ran;                                 // folders the interpreter ran in
  std::vector<std::string> Commands = {};                       // what it got, when given
  std::vector<std::pair<std::string, std::string>> Links = {};  // link in the tree -> folder of the tree
  std::vector<std::string> Hidden = {};                         // folders given the hidden attribute
  std::vector<std::string> Planted = {};                        // copies of the recorder in the tree
  OnHost Only = OnHost::Every;
  const char* Why = "";                                         // why it is not for every host
  // A change to the tree during the run: when the interpreter's PauseAt-th
  // run has run its command, the script MidWalk runs through /bin/sh in the
  // folder of the tree ("../d" is the second drive's), before ramble goes on.
  int PauseAt = 0;
  std::string MidWalk = {};
};

const std::vector<SharedCase>& SharedCases();

// Names a case in test reports.
inline void PrintTo(const SharedCase& C, std::ostream* Os) { *Os << C.Name; }

// The usage screens: the short one names the program as it was invoked.
extern const std::string DetailedScreen;
std::string ShortScreenOf(const std::string& ProgName);

// Builds the case's tree in T, runs it there and checks every outcome.
// Drive and Second stand for '@' and '#'; carriage returns in the output are
// dropped before comparing, since text streams of some hosts write them.
// Skips, with the reason, a case that is not for Host.
void CheckSharedCase(const CliTest& T, const SharedCase& C, char Drive, char Second, OnHost Host);
