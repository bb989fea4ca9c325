/* Stands in, under LD_PRELOAD, for what a test cannot make the machine do.
 *
 * RAMBLE_SHIM_FS=MAGIC[:MARKER]: every file system reports the type MAGIC
 * (hexadecimal, as statfs gives it) and every folder a link count of 2, as a
 * network file system that keeps no such counts does; with MARKER, only
 * while the file MARKER exists, as if one were mounted in the place of
 * another by then.
 *
 * RAMBLE_SHIM_KERNEL=PATH: a handle of the file PATH (as /proc/self/fd tells
 * it) reports the type of proc, as a proc mount that took the device number
 * of a file system just unmounted would.
 *
 * RAMBLE_SHIM_OPENS=FILE: the type of the file system of every regular file
 * opened for reading or writing (not as a path only) is added to FILE, a
 * line of hexadecimal digits each, as statfs gives it.
 *
 * RAMBLE_SHIM_FCHDIRS=FILE: a line is added to FILE for every fchdir.
 *
 * RAMBLE_SHIM_DENY=NAME: a lookup below a folder named NAME (openat, fstatat)
 * and an fchdir into it fail with EACCES, as where a security module or a
 * server that squashes root refuses what the folder's mode allows.
 *
 * RAMBLE_SHIM_PAGE: a read of a folder gives at most 4096 bytes, as FUSE
 * file systems give a page at a time.
 *
 * RAMBLE_SHIM_NOHOLES: lseek's SEEK_DATA finds data wherever the file has any
 * length, as on a file system that cannot tell holes (FUSE).
 *
 * RAMBLE_SHIM_SWAP=NAME[:TARGET]: the first look at a regular file whose last
 * component is NAME (a stat that follows links, or an open for a path handle)
 * is followed at once by a swap: the file moves to NAME.old, and a named pipe
 * takes its place, holding "all:\n", which only a reader that opens the pipe
 * finds; with TARGET, a link to TARGET instead. With RAMBLE_SHIM_OPENED set
 * too, the file it names is made at the end when anyone opened the pipe.
 *
 * RAMBLE_SHIM_MOUNT=NAME: the first look at a folder whose last component is
 * NAME by a path handle is followed at once by a tmpfs mounted on it, as if
 * one were mounted there in between; in a mount namespace of the test's own.
 *
 * RAMBLE_SHIM_LINK=NAME: just before the first look at a folder whose last
 * component is NAME by a path handle, it moves to NAME.old and a link to
 * NAME.old takes its place, as if swapped in between.
 *
 * RAMBLE_SHIM_NOCOOKIE: a stream of one's own cannot be had, as when memory
 * runs out.
 *
 * RAMBLE_SHIM_GROW=NAME: the first time a file whose last component is NAME
 * is opened through /proc/self/fd, it grows at once to 8 TiB, a hole after
 * what it held, as its owner could make it while it is read.
 *
 * RAMBLE_SHIM_PROCESSORS=N: the machine has 4096 processors, more than a
 * cpu_set_t holds; the process may use the last N of them, and a set too
 * small for all 4096 is refused with EINVAL, as the kernel refuses it.
 *
 * RAMBLE_SHIM_HELPERS=LOG: watches the threads other than the first, the
 * read-ahead's. Each open of theirs must be of one name, neither "." nor
 * "..", below a folder open, with O_DIRECTORY | O_NOFOLLOW, for reading
 * alone; each read of a folder must be of one they opened, or that the first
 * thread opened as "." for them, never of a handle of the walk; and none may
 * open or read while a command runs, from its exec until the wait for it has
 * ended. Each breach is a line of LOG, and the count of their opens the last.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

static int Busy;

static void* Real(const char* Name) { return dlsym(RTLD_NEXT, Name); }

/* Whether the fake file system is there now, and its type. */
static int FakeFs(unsigned long* Type) {
  const char* Setting = getenv("RAMBLE_SHIM_FS");
  if (!Setting || !*Setting) return 0;
  char* End = NULL;
  *Type = strtoul(Setting, &End, 16);
  if (End && *End == ':') return faccessat(AT_FDCWD, End + 1, F_OK, 0) == 0;
  return 1;
}

static void FakeCount(mode_t Mode, nlink_t* Links) {
  unsigned long Type;
  if (S_ISDIR(Mode) && FakeFs(&Type)) *Links = 2;
}

static const char* LastName(const char* Path) {
  const char* Slash = strrchr(Path, '/');
  return Slash ? Slash + 1 : Path;
}

/* Whether the handle Fd is of a folder whose name is RAMBLE_SHIM_DENY. */
static int Denied(int Fd) {
  const char* Name = getenv("RAMBLE_SHIM_DENY");
  char Link[64], Target[4096];
  if (!Name || Fd < 0) return 0;
  snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
  ssize_t Len = readlink(Link, Target, sizeof Target - 1);
  if (Len <= 0) return 0;
  Target[Len] = '\0';
  return strcmp(LastName(Target), Name) == 0;
}

static int Watching = -1;

// Tells at the end, in the file RAMBLE_SHIM_OPENED names, whether anyone
// opened what is watched.
static void Report(void) {
  const char* Opened = getenv("RAMBLE_SHIM_OPENED");
  char Events[4096];
  if (Opened && read(Watching, Events, sizeof Events) > 0) {
    FILE* F = fopen(Opened, "w");
    if (F) fclose(F);
  }
}

static void Watch(int Dir, const char* Path) {
  if (!getenv("RAMBLE_SHIM_OPENED")) return;
  int Here = open(".", O_PATH | O_CLOEXEC);
  Watching = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Here < 0 || Watching < 0 || fchdir(Dir) != 0 || inotify_add_watch(Watching, Path, IN_OPEN) < 0)
    perror("shim: watch");
  if (Here >= 0 && fchdir(Here) != 0) perror("shim: back");
  if (Here >= 0) close(Here);
  atexit(Report);
}

static void MaybeSwap(int Dir, const char* Path, mode_t Mode) {
  static int Done;
  const char* Setting = getenv("RAMBLE_SHIM_SWAP");
  if (Done || Busy || !Setting || !S_ISREG(Mode)) return;
  char Name[256];
  snprintf(Name, sizeof Name, "%s", Setting);
  char* Target = strchr(Name, ':');
  if (Target) *Target++ = '\0';
  if (strcmp(LastName(Path), Name) != 0) return;
  Done = 1;
  Busy = 1;
  char Old[4096];
  snprintf(Old, sizeof Old, "%s.old", Path);
  int (*RealOpenat)(int, const char*, int, ...) = Real("openat");
  if (renameat(Dir, Path, Dir, Old) == 0) {
    if (Target) {
      symlinkat(Target, Dir, Path);
    } else if (mkfifoat(Dir, Path, 0644) == 0) {
      int Fd = RealOpenat(Dir, Path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (Fd >= 0 && write(Fd, "all:\n", 5) != 5) close(Fd);
      Watch(Dir, Path);
    }
  }
  Busy = 0;
}

static void MaybeMount(int Dir, const char* Path, mode_t Mode) {
  static int Done;
  const char* Name = getenv("RAMBLE_SHIM_MOUNT");
  if (Done || !Name || !S_ISDIR(Mode) || strcmp(LastName(Path), Name) != 0) return;
  Done = 1;
  char Where[4096];
  if (Dir == AT_FDCWD || Path[0] == '/')
    snprintf(Where, sizeof Where, "%s", Path);
  else
    snprintf(Where, sizeof Where, "/proc/self/fd/%d/%s", Dir, Path);
  if (mount("none", Where, "tmpfs", 0, NULL) != 0) perror("shim: mount");
}

static void MaybeLink(int Dir, const char* Path, int Flags) {
  static int Done;
  const char* Name = getenv("RAMBLE_SHIM_LINK");
  if (Done || !Name || !(Flags & O_PATH) || !(Flags & O_DIRECTORY) ||
      strcmp(LastName(Path), Name) != 0)
    return;
  Done = 1;
  char Old[4096];
  snprintf(Old, sizeof Old, "%s.old", Path);
  if (renameat(Dir, Path, Dir, Old) != 0 || symlinkat(LastName(Old), Dir, Path) != 0)
    perror("shim: link");
}

int fstatat(int Dir, const char* Path, struct stat* St, int Flags) {
  int (*Next)(int, const char*, struct stat*, int) = Real("fstatat");
  if (Path[0] && Denied(Dir)) {
    errno = EACCES;
    return -1;
  }
  int Result = Next(Dir, Path, St, Flags);
  if (Result == 0) {
    if (!(Flags & AT_SYMLINK_NOFOLLOW) && Path[0]) MaybeSwap(Dir, Path, St->st_mode);
    FakeCount(St->st_mode, &St->st_nlink);
  }
  return Result;
}
/* On this 64-bit host the 64 variants take the same records. */
int fstatat64(int Dir, const char* Path, struct stat64* St, int Flags) {
  return fstatat(Dir, Path, (struct stat*)St, Flags);
}
int stat(const char* Path, struct stat* St) { return fstatat(AT_FDCWD, Path, St, 0); }
int stat64(const char* Path, struct stat64* St) { return fstatat(AT_FDCWD, Path, (struct stat*)St, 0); }
int lstat(const char* Path, struct stat* St) {
  return fstatat(AT_FDCWD, Path, St, AT_SYMLINK_NOFOLLOW);
}
int lstat64(const char* Path, struct stat64* St) { return lstat(Path, (struct stat*)St); }

int fstat(int Fd, struct stat* St) {
  int (*Next)(int, struct stat*) = Real("fstat");
  int Result = Next(Fd, St);
  if (Result == 0) FakeCount(St->st_mode, &St->st_nlink);
  return Result;
}
int fstat64(int Fd, struct stat64* St) { return fstat(Fd, (struct stat*)St); }

int statx(int Dir, const char* Path, int Flags, unsigned int Mask, struct statx* St) {
  int (*Next)(int, const char*, int, unsigned int, struct statx*) = Real("statx");
  int Result = Next(Dir, Path, Flags, Mask, St);
  if (Result == 0) {
    if (!(Flags & (AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) && Path[0])
      MaybeSwap(Dir, Path, St->stx_mode);
    nlink_t Links = St->stx_nlink;
    FakeCount(St->stx_mode, &Links);
    St->stx_nlink = (unsigned int)Links;
  }
  return Result;
}

static void FakeType(struct statfs* Fs) {
  unsigned long Type;
  if (FakeFs(&Type)) Fs->f_type = (__fsword_t)Type;
}

/* Whether Fd is a handle of the file RAMBLE_SHIM_KERNEL names. */
static int MadeKernel(int Fd) {
  const char* Path = getenv("RAMBLE_SHIM_KERNEL");
  char Link[64], Target[4096];
  if (!Path) return 0;
  snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
  ssize_t Len = readlink(Link, Target, sizeof Target - 1);
  if (Len <= 0) return 0;
  Target[Len] = '\0';
  return strcmp(Target, Path) == 0;
}

int fstatfs(int Fd, struct statfs* Fs) {
  int (*Next)(int, struct statfs*) = Real("fstatfs");
  int Result = Next(Fd, Fs);
  if (Result == 0) FakeType(Fs);
  if (Result == 0 && MadeKernel(Fd)) Fs->f_type = 0x9fa0;
  return Result;
}
int fstatfs64(int Fd, struct statfs64* Fs) { return fstatfs(Fd, (struct statfs*)Fs); }
int statfs(const char* Path, struct statfs* Fs) {
  int (*Next)(const char*, struct statfs*) = Real("statfs");
  int Result = Next(Path, Fs);
  if (Result == 0) FakeType(Fs);
  return Result;
}
int statfs64(const char* Path, struct statfs64* Fs) { return statfs(Path, (struct statfs*)Fs); }

/* Adds the type of Fd's file system to RAMBLE_SHIM_OPENS, for a regular file
 * opened as more than a path. */
static void NoteOpen(int Fd, int Flags) {
  const char* Log = getenv("RAMBLE_SHIM_OPENS");
  struct stat St;
  struct statfs Fs;
  int (*RealFstat)(int, struct stat*) = Real("fstat");
  int (*RealFstatfs)(int, struct statfs*) = Real("fstatfs");
  int (*RealOpen)(const char*, int, ...) = Real("open");
  if (!Log || Fd < 0 || (Flags & O_PATH) || RealFstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) ||
      RealFstatfs(Fd, &Fs) != 0)
    return;
  int Out = RealOpen(Log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Out < 0) return;
  char Line[32];
  int Len = snprintf(Line, sizeof Line, "%lx\n", (unsigned long)Fs.f_type);
  if (write(Out, Line, (size_t)Len) != Len) perror("shim: opens");
  close(Out);
}

int open_by_handle_at(int Mount, struct file_handle* Handle, int Flags) {
  int (*Next)(int, struct file_handle*, int) = Real("open_by_handle_at");
  int Fd = Next(Mount, Handle, Flags);
  NoteOpen(Fd, Flags);
  return Fd;
}

/* What the handles below 65536 are: 0 no folder, 1 a folder of the walk, 2
 * one of the helpers. */
static unsigned char FolderFd[65536];
static volatile int CommandRuns;
static int HelperOpens;
static int (*RealExecve)(const char*, char* const[], char* const[]);

static int Helper(void) { return (pid_t)syscall(SYS_gettid) != getpid(); }

static void Breach(const char* What, const char* Name) {
  const char* Log = getenv("RAMBLE_SHIM_HELPERS");
  int (*RealOpen)(const char*, int, ...) = Real("open");
  int Fd = RealOpen(Log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd >= 0) {
    dprintf(Fd, "%s: %s\n", What, Name);
    close(Fd);
  }
}

static void __attribute__((destructor)) CountOpens(void) {
  /* only where helpers opened anything: not the commands, which load this too */
  if (getenv("RAMBLE_SHIM_HELPERS") && __atomic_load_n(&HelperOpens, __ATOMIC_SEQ_CST) > 0) {
    char Count[32];
    snprintf(Count, sizeof Count, "%d", __atomic_load_n(&HelperOpens, __ATOMIC_SEQ_CST));
    Breach("opened", Count);
  }
}

static void __attribute__((constructor)) FindExecve(void) { RealExecve = Real("execve"); }

static void WatchOpen(int Dir, const char* Path, int Flags, int Fd) {
  if (!getenv("RAMBLE_SHIM_HELPERS")) return;
  if (Helper()) {
    int Mustnt = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_PATH;
    int Below = Dir >= 0 && Dir < 65536 && FolderFd[Dir];
    if (!(Flags & O_DIRECTORY) || !(Flags & O_NOFOLLOW) || (Flags & Mustnt) || !Below ||
        strchr(Path, '/') || strcmp(Path, ".") == 0 || strcmp(Path, "..") == 0)
      Breach("open", Path);
    if (CommandRuns) Breach("open while a command runs", Path);
    if (Fd >= 0) __atomic_add_fetch(&HelperOpens, 1, __ATOMIC_SEQ_CST);
  }
  if (Fd >= 0 && Fd < 65536)
    FolderFd[Fd] = !(Flags & O_DIRECTORY) ? 0 : Helper() || strcmp(Path, ".") == 0 ? 2 : 1;
}

int close(int Fd) {
  if (Fd >= 0 && Fd < 65536) FolderFd[Fd] = 0;
  int (*Next)(int) = Real("close");
  return Next(Fd);
}

ssize_t getdents64(int Fd, void* Buf, size_t Size) {
  if (getenv("RAMBLE_SHIM_HELPERS") && Helper()) {
    if (Fd < 0 || Fd >= 65536 || FolderFd[Fd] != 2) Breach("read of a handle of the walk", "");
    if (CommandRuns) Breach("read while a command runs", "");
  } else if (getenv("RAMBLE_SHIM_HELPERS")) {
    /* the walk as slow as a cold one, so that the helpers are at work
     * whatever else the machine is doing */
    usleep(1000);
  }
  ssize_t (*Next)(int, void*, size_t) = Real("getdents64");
  if (getenv("RAMBLE_SHIM_PAGE") && Size > 4096) Size = 4096;
  return Next(Fd, Buf, Size);
}

/* The child of vfork shares the parent's memory until it has started the
 * command. */
int execve(const char* Path, char* const Argv[], char* const Envp[]) {
  CommandRuns = 1;
  return RealExecve(Path, Argv, Envp);
}

pid_t waitpid(pid_t Child, int* Status, int Options) {
  pid_t (*Next)(pid_t, int*, int) = Real("waitpid");
  pid_t Result = Next(Child, Status, Options);
  CommandRuns = 0;
  return Result;
}

int openat(int Dir, const char* Path, int Flags, ...) {
  mode_t Mode = 0;
  if (Flags & (O_CREAT | __O_TMPFILE)) {
    va_list Args;
    va_start(Args, Flags);
    Mode = va_arg(Args, mode_t);
    va_end(Args);
  }
  int (*Next)(int, const char*, int, ...) = Real("openat");
  if (Path[0] && Denied(Dir)) {
    errno = EACCES;
    return -1;
  }
  MaybeLink(Dir, Path, Flags);
  int Fd = Next(Dir, Path, Flags, Mode);
  WatchOpen(Dir, Path, Flags, Fd);
  struct stat St;
  int (*RealFstat)(int, struct stat*) = Real("fstat");
  if (Fd >= 0 && (Flags & O_PATH) && RealFstat(Fd, &St) == 0) {
    MaybeSwap(Dir, Path, St.st_mode);
    MaybeMount(Dir, Path, St.st_mode);
  }
  NoteOpen(Fd, Flags);
  return Fd;
}
int openat64(int Dir, const char* Path, int Flags, ...) {
  mode_t Mode = 0;
  if (Flags & (O_CREAT | __O_TMPFILE)) {
    va_list Args;
    va_start(Args, Flags);
    Mode = va_arg(Args, mode_t);
    va_end(Args);
  }
  return openat(Dir, Path, Flags, Mode);
}

static void MaybeGrow(int Fd, const char* Path) {
  static int Done;
  const char* Name = getenv("RAMBLE_SHIM_GROW");
  if (Done || !Name || strncmp(Path, "/proc/self/fd/", 14) != 0) return;
  char Target[4096];
  char Link[64];
  snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
  ssize_t Len = readlink(Link, Target, sizeof Target - 1);
  if (Len <= 0) return;
  Target[Len] = '\0';
  if (strcmp(LastName(Target), Name) != 0) return;
  Done = 1;
  if (truncate(Target, (off_t)1 << 43) != 0) perror("shim: truncate");
}

int open(const char* Path, int Flags, ...) {
  mode_t Mode = 0;
  if (Flags & (O_CREAT | __O_TMPFILE)) {
    va_list Args;
    va_start(Args, Flags);
    Mode = va_arg(Args, mode_t);
    va_end(Args);
  }
  int (*Next)(const char*, int, ...) = Real("open");
  int Fd = Next(Path, Flags, Mode);
  if (getenv("RAMBLE_SHIM_HELPERS") && Helper()) Breach("open of a path", Path);
  if (Fd >= 0 && Fd < 65536) FolderFd[Fd] = (Flags & O_DIRECTORY) ? 1 : 0;
  if (Fd >= 0) MaybeGrow(Fd, Path);
  NoteOpen(Fd, Flags);
  return Fd;
}
int open64(const char* Path, int Flags, ...) {
  mode_t Mode = 0;
  if (Flags & (O_CREAT | __O_TMPFILE)) {
    va_list Args;
    va_start(Args, Flags);
    Mode = va_arg(Args, mode_t);
    va_end(Args);
  }
  return open(Path, Flags, Mode);
}

off_t lseek(int Fd, off_t Offset, int Whence) {
  off_t (*Next)(int, off_t, int) = Real("lseek");
  int (*RealFstat)(int, struct stat*) = Real("fstat");
  struct stat St;
  if (Whence == SEEK_DATA && getenv("RAMBLE_SHIM_NOHOLES") && RealFstat(Fd, &St) == 0) {
    if (Offset >= St.st_size) {
      errno = ENXIO;
      return -1;
    }
    Whence = SEEK_SET;
  }
  return Next(Fd, Offset, Whence);
}
off_t lseek64(int Fd, off_t Offset, int Whence) { return lseek(Fd, Offset, Whence); }

int fchdir(int Fd) {
  int (*Next)(int) = Real("fchdir");
  if (Denied(Fd)) {
    errno = EACCES;
    return -1;
  }
  const char* Log = getenv("RAMBLE_SHIM_FCHDIRS");
  if (Log) {
    FILE* F = fopen(Log, "a");
    if (F) {
      fputs("fchdir\n", F);
      fclose(F);
    }
  }
  return Next(Fd);
}

FILE* fopencookie(void* Cookie, const char* Mode, cookie_io_functions_t Io) {
  if (getenv("RAMBLE_SHIM_NOCOOKIE")) {
    errno = ENOMEM;
    return NULL;
  }
  FILE* (*Next)(void*, const char*, cookie_io_functions_t) = Real("fopencookie");
  return Next(Cookie, Mode, Io);
}

int sched_getaffinity(pid_t Pid, size_t Size, cpu_set_t* Set) {
  const char* Setting = getenv("RAMBLE_SHIM_PROCESSORS");
  if (!Setting) {
    int (*Next)(pid_t, size_t, cpu_set_t*) = Real("sched_getaffinity");
    return Next(Pid, Size, Set);
  }
  if (Size < CPU_ALLOC_SIZE(4096)) {
    errno = EINVAL;
    return -1;
  }
  memset(Set, 0, Size);
  for (int Cpu = 4096 - atoi(Setting); Cpu < 4096; ++Cpu) CPU_SET_S(Cpu, Size, Set);
  return 0;
}
