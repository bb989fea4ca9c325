// What a folder's or a file's file system is, as far as the host cares:
// whether it keeps folder link counts exact, so that a folder whose count is
// 2 has no subfolder and need not be read, whether a small folder is read
// for less than a name it lacks is looked up, and whether it is one of the
// kernel's own, whose files only look like files. What a folder's is, is
// asked with statfs once a device, and again after every command, which may
// have unmounted one file system and mounted another that the kernel gives
// the same device number; what cannot be told is not trusted with link
// counts. Whether a file is of a kernel file system is never taken from what
// its device was found to be: the kernel hands a device number just freed to
// the next mount at once, so another process may have put /proc where a
// tmpfs was between two check files, with no command in between. It is asked
// of the file's own handle each time, and a file whose kind cannot be told is
// not read.
#include <sys/vfs.h>

#include <algorithm>
#include <iterator>

#include "platform/posix/host.h"

namespace posix_host {
namespace {

// Those whose folders have a link count of 2 and one for each subfolder:
// ext2/3/4 (up to 65 000 subfolders, beyond which the count reads 1), XFS,
// tmpfs. Others, btrfs and overlay among them, count otherwise or not at all,
// and network file systems may say 2 for every folder.
constexpr unsigned long CountingLinks[] = {0xEF53, 0x58465342, 0x01021994};

// tmpfs keeps no record of the names a folder lacks, so it looks each one up
// anew, which costs more than reading a small folder whole; and it gives a
// folder a size of 20 bytes for each entry, which marks where a read of it
// ends.
constexpr unsigned long Tmpfs = 0x01021994;

// Their files pass for regular ones, yet some never end (a link to
// /proc/self/pagemap would have a makefile check read hundreds of gigabytes),
// some wait for what they report, and some act when they are opened, read or
// closed (tracefs's free_buffer frees the trace buffer).
constexpr unsigned long Kernels[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x62656570,  // configfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x07655821,  // resctrl
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0x6e736673,  // nsfs
    0x19800202,  // mqueue
    0x09041934,  // anonymous inodes
    0x6e667364,  // nfsd
    0x67596969,  // rpc_pipefs
    0xabba1974,  // xenfs
    0x0a647361,  // functionfs
    0x00009fa1,  // openpromfs
    0x5345434d,  // secretmem
    0x50494446,  // pidfs
};

// ramfs, which keeps every page of a file in memory and none of its holes,
// yet tells no holes.
constexpr unsigned long RamfsType = 0x858458f6;

template <size_t N>
bool Among(const unsigned long (&Types)[N], unsigned long Type) {
  return std::find(std::begin(Types), std::end(Types), Type) != std::end(Types);
}

// The type of the file system of Fd, or false when it cannot be told.
bool TypeOf(int Fd, unsigned long& Type) {
  struct statfs Info;
  if (::fstatfs(Fd, &Info) != 0) return false;
  Type = static_cast<unsigned long>(Info.f_type) & 0xffffffffUL;
  return true;
}

void Ask(HostState& State, FileSystem& Fs, int Fd) {
  Fs.Asked = State.Commands;
  unsigned long Type = 0;
  if (!TypeOf(Fd, Type)) {
    Fs.CountsLinks = false;
    return;
  }
  Fs.CountsLinks = Among(CountingLinks, Type);
  Fs.ReadsCheaply = Type == Tmpfs;
  Fs.SizeCounts = Type == Tmpfs;
}

}  // namespace

bool OnKernelFileSystem(int Fd, bool* Ramfs) {
  unsigned long Type = 0;
  bool Told = TypeOf(Fd, Type);
  if (Ramfs) *Ramfs = Told && Type == RamfsType;
  return !Told || Among(Kernels, Type);
}

const FileSystem& FileSystemOf(HostState& State, int Fd, dev_t Dev) {
  auto Known = std::find_if(State.FileSystems.begin(), State.FileSystems.end(),
                            [Dev](const FileSystem& Fs) { return Fs.Dev == Dev; });
  if (Known == State.FileSystems.end()) {
    State.FileSystems.push_back({});
    Known = State.FileSystems.end() - 1;
    Known->Dev = Dev;
  }
  if (Known->Asked != State.Commands) Ask(State, *Known, Fd);
  return *Known;
}

}  // namespace posix_host
