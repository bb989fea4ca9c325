// Shared helpers of the command-line tests: a temporary folder tree with
// drives mapped onto it, and a run of the built program with its status,
// standard output and standard error as bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int Status = -1;  // exit status, or 128 + signal number
  std::string Out;
  std::string Err;
};

struct Record {
  std::string Dir;      // the host folder the interpreter ran in
  std::string Command;  // the command line it was given
  bool operator==(const Record& Other) const {
    return Dir == Other.Dir && Command == Other.Command;
  }
};
std::ostream& operator<<(std::ostream& Os, const Record& R);

// A row of a table of runs: the arguments, and the status, standard error
// and folders the interpreter ran in that they must give.
struct RunCase {
  std::vector<std::string> Args;
  int Status;
  std::string Err;
  std::vector<std::string> Ran;
};

// The arguments of a run as a line, for the trace of a table's row.
std::string Spelled(const std::vector<std::string>& Args);

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs Program with Args in the folder Cwd and exactly the environment Env
// (plus PATH), standard input from /dev/null. Ends it after TimeoutSeconds.
RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& Cwd, const EnvList& Env, int TimeoutSeconds = 60);

// A fresh folder with the tree in "tree" (mapped as drive C:), a second
// drive in "d" (D:) and the recorder's log beside them.
class CliTest : public ::testing::Test {
 public:
  CliTest();
  ~CliTest() override;

  // Host path of Rel below the tree ("" is the tree itself).
  std::string Tree(const std::string& Rel = "") const;
  std::string DriveD(const std::string& Rel = "") const;

  void MakeDirs(const std::vector<std::string>& Rels) const;
  void WriteFile(const std::string& Rel, const std::string& Content) const;
  void MakeLink(const std::string& Rel, const std::string& Target) const;
  // Gives the folder Rel the hidden attribute, on hosts that have one.
  virtual void MarkHidden(const std::string& Rel) const;

  // Runs ramble in the folder Tree(CwdRel) with C: on the tree, D: on the
  // second drive and the recorder as COMSPEC; Extra adds or overrides
  // variables (an empty value removes one).
  virtual RunResult Ramble(const std::vector<std::string>& Args, const std::string& CwdRel = "",
                           const EnvList& Extra = {}) const;
  // The environment Ramble gives the program: C: on the tree, D: on the
  // second drive, the recorder as COMSPEC, with Extra applied as there.
  EnvList RambleEnv(const EnvList& Extra = {}) const;
  // Runs ramble in a host folder with exactly the given environment.
  RunResult RambleIn(const std::string& Cwd, const std::vector<std::string>& Args,
                     const EnvList& Env) const;

  std::vector<Record> Log() const;
  // The folders of the log, each relative to the tree ("" for the tree
  // itself), or to the second drive behind a '#'.
  virtual std::vector<std::string> LoggedDirs() const;
  std::string LogPath() const { return Base + "/log"; }
  std::string Base;
};

std::string ReadAll(const std::string& Path);

#ifdef INTERPOSE_LIB
// ramble's environment with the stand-ins of interpose.c loaded and set by
// Shim; the sanitizers' runtime need not come first among the libraries then.
inline EnvList Interposed(const CliTest& T, const EnvList& Shim) {
  EnvList Extra{{"LD_PRELOAD", INTERPOSE_LIB}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  Extra.insert(Extra.end(), Shim.begin(), Shim.end());
  return T.RambleEnv(Extra);
}
#endif

// Runs Args (a program and its arguments) in a mount namespace of its own,
// in Cwd with Env, after Script has run there through /bin/sh: mounts made
// there, by the script or by the commands of the run, stay out of sight of
// the machine and go when the run ends.
RunResult RunInMountNamespace(const std::string& Script, const std::vector<std::string>& Args,
                              const std::string& Cwd, const EnvList& Env, int TimeoutSeconds = 60);
// Why a test cannot mount in a namespace of its own here, or "" when it can.
std::string NoMountNamespace(const CliTest& T);
// Why a test cannot run the program with /proc hidden (a tmpfs mounted on it
// in a namespace of its own), or "" when it can.
std::string NoHiddenProc(const CliTest& T);

// Runs ramble as an unprivileged user when we are root, since root ignores
// the permissions under test; as anyone else, runs it directly.
class AsUser {
 public:
  explicit AsUser(const CliTest& T);
  RunResult Run(const CliTest& T, const std::vector<std::string>& Args, const std::string& Cwd,
                const EnvList& Extra = {});
  // The same without /proc, which needs root to hide it.
  RunResult RunWithoutProc(const CliTest& T, const std::vector<std::string>& Args,
                           const std::string& Cwd, const EnvList& Extra = {});
  // Why RunWithoutProc cannot run here, or "".
  std::string NoRunWithoutProc(const CliTest& T) const;
  std::string Skip;  // why the cases cannot be run here, or ""

 private:
  std::vector<std::string> Prefix;
  std::string Program, Recorder = RECORDER_EXE;
};
