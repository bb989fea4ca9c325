#include "command/run_in_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/dir_qualifies.h"
#include "command/expand.h"
#include "invocation/settings.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void AbortRun() {
  platform::ChDir(Settings.InitDir);
  std::exit(1);
}

}  // namespace

void RunInDir(const char* BaseDir, const char* SubDir) {
  if (Settings.CheckState == 0 || DirQualifies()) {
    // The path is built whole, however long: a command that does not insert
    // it must still run, and one that does is refused by the expansion.
    std::string Path = BaseDir;
    if (SubDir) {
      if (!Path.empty() && Path.back() != '\\') Path += '\\';
      Path += SubDir;
    }
    char OutBuf[BufLen];
    switch (ExpandSpecialArgs(Path.c_str(), OutBuf)) {
      case ExpandStatus::Done:
        break;
      case ExpandStatus::TooLong:
        std::fprintf(stderr, "Command for %s is longer than %d characters; aborting ramble\n",
                     Path.c_str(), BufLen - 1);
        AbortRun();
      case ExpandStatus::NeverEnds:
        std::fprintf(stderr, "Command for %s never stops expanding; aborting ramble\n",
                     Path.c_str());
        AbortRun();
    }
    if (Settings.Verbose) {
      // Written a line at a time under -o, the echo can fail in the print itself.
      NoteOutput(std::printf("%s->%s\n", Path.c_str(), OutBuf));
      NoteOutput(std::fflush(stdout));
    }
    int Result = platform::System(OutBuf);
    // A walk whose commands cannot start would otherwise end as if each had
    // run: no process to be had, an interpreter that is no program.
    if (Result < 0) {
      std::fprintf(stderr, "Shell for %s not started: %s; aborting ramble\n", Path.c_str(),
                   std::strerror(errno));
      AbortRun();
    }
    if (Result == 255) {
      std::fprintf(stderr, "Shell returned %d; aborting ramble\n", Result);
      AbortRun();
    }
  }
  ++Settings.Total;
}
