// Where the current directory is, for the long options: its file system by
// a handle, and its path as the host writes it, off the chain held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/host.h"

using namespace posix_host;

namespace platform {

int VolumeOf(const char* Name, uint64_t* Volume) {
  HostState& State = Host();
  Folder* Here = CurrentFolder(State);
  if (!Here) return -1;
  struct stat St;
  if (!Name) {
    if (::fstat(Here->Fd, &St) != 0) return -1;
  } else {
    // Only a look at the folder itself: a handle that opens nothing, and
    // needs no right to enter the folder, which may belong to another.
    int Fd = Borrowing(State, [&] {
      return ::openat(Here->Fd, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (Fd < 0) return -1;
    int Looked = ::fstat(Fd, &St);
    int Error = errno;
    ::close(Fd);
    if (Looked != 0) return Fail(Error);
  }
  *Volume = static_cast<uint64_t>(St.st_dev);
  return 0;
}

bool HostPath(std::string& Path) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError), false;
  Drive& D = State.Drives[State.Current];
  const Chain& Way = CurrentChain(State, D);
  // The chain's text with '/' for '\', which no name of it can hold: one
  // copy, however deep the folder lies.
  size_t End = D.Depth == 0 ? 2 : Way.Ends[D.Depth];
  Path.assign(D.Root);
  Path.append(Way.Text, 2, End - 2);
  std::replace(Path.begin() + static_cast<std::ptrdiff_t>(D.Root.size()), Path.end(), '\\', '/');
  if (Path.empty()) Path.push_back('/');
  return true;
}

std::string NameKey(const std::string& Text) { return Text; }

}  // namespace platform
