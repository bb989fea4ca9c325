#include "command/run_in_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/dir_qualifies.h"
#include "command/expand.h"
#include "invocation/options.h"
#include "invocation/settings.h"
#include "platform/platform.h"
#include "runner/progress.h"

RunOutcome Outcome;

namespace {

[[noreturn]] void AbortRun() {
  platform::ChDir(Settings.InitDir);
  std::exit(1);
}

// The host path of the current folder, for another program to read: one a
// line, where a name holding a line feed would be taken for two folders, so
// that is written as \n, and said once; or as it is, ended by a NUL.
void PrintFolder() {
  // kept from folder to folder, with the room it has grown to
  static std::string Path;
  if (!platform::HostPath(Path)) {
    std::perror("ramble: the folder's host path");
    AbortRun();
  }
  if (PrintEnd() == '\n') {
    static bool Warned = false;
    for (size_t At = 0; (At = Path.find('\n', At)) != std::string::npos; At += 2) {
      Path.replace(At, 1, "\\n");
      if (!Warned) {
        std::fputs("ramble: a folder's name holds a line feed, printed as \\n; "
                   "--print0 prints names as they are\n", stderr);
        Warned = true;
      }
    }
  }
  Path += PrintEnd();
  NoteOutput(std::fwrite(Path.data(), 1, Path.size(), stdout) == Path.size() ? 0 : -1);
}

}  // namespace

std::string Joined(const char* BaseDir, const char* SubDir) {
  std::string Path = BaseDir;
  if (!Path.empty() && Path.back() != '\\') Path += '\\';
  return Path + SubDir;
}

void PrintSummary() {
  std::fflush(stdout);
  std::fprintf(stderr, "%zu of %lu commands failed%s\n", Outcome.Failed.size(), Outcome.Ran,
               Outcome.Failed.empty() ? "" : ":");
  for (const auto& [Path, Status] : Outcome.Failed)
    std::fprintf(stderr, "  %s: status %d\n", Path.c_str(), Status);
}

int OutcomeStatus() {
  return Outcome.PassedOver || (Options.Summary && !Outcome.Failed.empty()) ? 1 : 0;
}

void RunInDir(const char* BaseDir, const char* SubDir) {
  // Without --jobs a command writes straight to the terminal: the progress
  // line is up only between commands.
  progress::Clear();
  progress::Walked();
  if (Settings.CheckState == 0 || DirQualifies()) {
    if (Printing()) {
      PrintFolder();
      ++Settings.Total;
      return;
    }
    // The path is built whole, however long: a command that does not insert
    // it must still run, and one that does is refused by the expansion.
    std::string Path = SubDir ? Joined(BaseDir, SubDir) : std::string(BaseDir);
    char OutBuf[BufLen];
    switch (ExpandSpecialArgs(Path.c_str(), OutBuf)) {
      case ExpandStatus::Done:
        break;
      case ExpandStatus::TooLong:
        std::fprintf(stderr, CommandTooLongText,
                     Path.c_str(), BufLen - 1);
        AbortRun();
      case ExpandStatus::NeverEnds:
        std::fprintf(stderr, NeverEndsText,
                     Path.c_str());
        AbortRun();
    }
    if (Settings.Verbose || Options.DryRun) {
      // Written a line at a time under -o, the echo can fail in the print itself.
      NoteOutput(std::printf("%s->%s\n", Path.c_str(), OutBuf));
      NoteOutput(std::fflush(stdout));
    }
    if (Options.DryRun) {
      ++Settings.Total;
      return;
    }
    progress::Started();
    int Result = platform::System(OutBuf);
    progress::Ended(Result != 0);
    // A walk whose commands cannot start would otherwise end as if each had
    // run: no process to be had, an interpreter that is no program. Only -1
    // says so: a status of a command that ran may be below 0 too.
    if (Result == -1) {
      std::fprintf(stderr, NotStartedText, Path.c_str(),
                   std::strerror(errno));
      AbortRun();
    }
    ++Outcome.Ran;
    if (Result != 0) {
      if (Options.Summary) Outcome.Failed.emplace_back(Path, Result);
      if (Options.FailFast) {
        std::fprintf(stderr, ReturnedInText, Result, Path.c_str());
        AbortRun();
      }
    }
    if (Result == 255) {
      std::fprintf(stderr, ReturnedText, Result);
      AbortRun();
    }
  }
  ++Settings.Total;
  progress::Draw();
}
