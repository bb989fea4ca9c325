// Commands in parallel are not built for this host yet: --jobs runs one
// command at a time here, and says so (see RunsInParallel). The processors
// are counted all the same, so that --jobs reads as it does elsewhere.
#include "platform/win32/host.h"

using namespace win32_host;

namespace platform {

bool RunsInParallel() { return false; }

int Processors() {
  DWORD_PTR Process = 0, System = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) || !Process) return 1;
  int Count = 0;
  for (; Process; Process &= Process - 1) ++Count;
  return Count;
}

int HoldCurrent() { return Fail(ENOSYS); }
int MakeCurrent(int, bool) { return Fail(ENOSYS); }
void Release(int) {}
int StartCommand(int, const char*, bool, bool&) { return Fail(ENOSYS); }
void WaitForChildren(int, std::vector<ChildNews>&) {}

std::FILE* TemporaryFile() { return std::tmpfile(); }

// The line is drawn with terminal escapes, which a console of this host
// need not take: none is drawn.
int ErrorTerminalWidth() { return 0; }

}  // namespace platform
