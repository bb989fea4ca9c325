// The command interpreter: /bin/sh, or the program COMSPEC names when that is
// an absolute path to a file, started in the current directory with this
// process's environment and standard handles, each command to its end.
//
// The shell is given the line as "sh -c -- line", so that a line beginning
// with a dash is the command, not the shell's options. No handle of the host
// reaches a command: every one is opened to be closed on exec. The process
// moves into the current directory here, the one place that needs it there.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/host.h"

extern char** environ;

namespace posix_host {

Interpreter InterpreterFor(const char* CommandLine) {
  // COMSPEC is taken only as an absolute path: a relative one would be looked
  // up in the directory being walked, where anyone may have put a file.
  const char* Comspec = std::getenv("COMSPEC");
  struct stat St;
  if (Comspec && Comspec[0] == '/' && ::stat(Comspec, &St) == 0 && !S_ISDIR(St.st_mode))
    return {Comspec, {const_cast<char*>(Comspec), const_cast<char*>("/c"),
                      const_cast<char*>(CommandLine), nullptr, nullptr}};
  return {"/bin/sh", {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                      const_cast<char*>(CommandLine), nullptr}};
}

}  // namespace posix_host

using namespace posix_host;

namespace platform {

int System(const char* CommandLine) {
  HostState& State = Host();
  Interpreter Shell = InterpreterFor(CommandLine);
  const char* Program = Shell.Program;
  char** Argv = Shell.Argv;
  if (Folder* Here = CurrentFolder(State); Here && Here->Serial != State.Working) {
    // Whether it may be entered was known when it became current; only a
    // security module can say otherwise now, and then it fails as its entry.
    if (::fchdir(Here->Fd) != 0) {
      Here->EntryGuessed = true;
      ConfirmEntry(State, *Here);
    }
    State.Working = Here->Serial;
  }
  std::fflush(stdout);
  PauseReadAhead();

  // The child only replaces itself or ends, so it may share our memory until
  // then; that spares copying the page tables or mapping a stack for it. It
  // inherits the environment, the standard handles, and the signals as this
  // process has them: SIGCHLD at its default, the others as they came.
  static volatile int StartError;
  StartError = 0;
  pid_t Child = ::vfork();
  if (Child == 0) {
    ::execve(Program, Argv, environ);
    StartError = errno;
    ::_exit(127);
  }
  if (Child < 0) return -1;
  ++State.Commands;
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  if (StartError) {
    errno = StartError;
    return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 99;
}

void JoinStdErrToStdOut() { ::dup2(1, 2); }

}  // namespace platform
