// The folders the host holds open, and the one way to one of them.
//
// Drives, '\' paths, a current directory per drive and hidden folders are
// native here. Every folder the program stands in is held open, with every
// folder on the way to it from its drive's root, by a handle that shares
// neither deleting nor renaming: on Windows itself nobody can move or remove
// such a folder while it is held. New folders are opened below a held one by
// the handle and a name, never by a path, the walk's with links refused, a
// typed path's as the user wrote it. Listings and check files go by the same
// handles, and a command starts in a path found to lead to the held folder
// when it starts. The process's own current directory is never moved: the texts the
// program shows are the host's, kept here for each drive.
//
// Take is the only way to a held folder: after a command, which may rename
// or replace anything (and under wine another process may, too), a folder
// used by its name must be found by that name again.
#include "platform/win32/host.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

extern "C" NTSTATUS NTAPI NtCreateFile(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                       PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
extern "C" NTSTATUS NTAPI NtQueryInformationFile(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                 FILE_INFORMATION_CLASS);
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                               ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                               PUNICODE_STRING, BOOLEAN);

namespace win32_host {

Folder::~Folder() {
  if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
}

int Fail(int Error) {
  errno = Error;
  return -1;
}

int FailWithLastError() { return Fail(ErrnoFromWin32(GetLastError())); }

Chain& CurrentChain(HostState& State, Drive& D) { return D.OnHome ? State.Home : D.Trail; }

HANDLE OpenBelow(HANDLE Dir, std::wstring_view Name, ACCESS_MASK Access, ULONG Share,
                 ULONG Options) {
  UNICODE_STRING Text;
  Text.Buffer = const_cast<PWSTR>(Name.data());
  Text.Length = Text.MaximumLength = static_cast<USHORT>(Name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES Attributes;
  InitializeObjectAttributes(&Attributes, &Text, OBJ_CASE_INSENSITIVE, Dir, nullptr);
  IO_STATUS_BLOCK Io;
  HANDLE Opened = INVALID_HANDLE_VALUE;
  NTSTATUS Status = NtCreateFile(&Opened, Access | SYNCHRONIZE, &Attributes, &Io, nullptr, 0,
                                 Share, FILE_OPEN, Options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (Status < 0) {
    Fail(ErrnoFromStatus(Status));
    return INVALID_HANDLE_VALUE;
  }
  return Opened;
}

std::wstring FinalPath(const Folder& F) {
  std::wstring Text(MAX_PATH, L'\0');
  for (;;) {
    DWORD Got = GetFinalPathNameByHandleW(F.Handle, Text.data(), static_cast<DWORD>(Text.size()),
                                          VOLUME_NAME_DOS);
    if (Got == 0) {
      // Wine gives no path longer than MAX_PATH, and says so as more data
      // than the buffer holds.
      DWORD Error = GetLastError();
      errno = Error == ERROR_MORE_DATA ? ENAMETOOLONG : ErrnoFromWin32(Error);
      return {};
    }
    if (Got < Text.size()) {
      Text.resize(Got);
      break;
    }
    Text.resize(Got + 1);
  }
  // A folder of a network drive has the share's path: "\\?\UNC\server\share\x"
  // is "\\server\share\x".
  if (Text.compare(0, 8, L"\\\\?\\UNC\\") == 0) Text.erase(2, 6);
  else if (Text.compare(0, 4, L"\\\\?\\") == 0) Text.erase(0, 4);
  bool OnDrive = Text.size() >= 3 && Text[1] == L':' && DriveIndexOf(Text[0]) >= 0;
  bool OnShare = Text.size() > 2 && Text[0] == L'\\' && Text[1] == L'\\' && Text[2] != L'?';
  if (!OnDrive && !OnShare) {
    errno = ENOENT;
    return {};
  }
  while (Text.size() > 3 && Text.back() == L'\\') Text.pop_back();
  return Text;
}

bool IdOf(HANDLE H, FolderId& Id) {
  Id = {};
  FILE_ID_INFO Info;
  if (GetFileInformationByHandleEx(H, FileIdInfo, &Info, sizeof Info)) {
    Id.Wide = true;
    Id.Volume = Info.VolumeSerialNumber;
    std::memcpy(Id.Id, Info.FileId.Identifier, sizeof Id.Id);
    return true;
  }
  // Before Windows 8, and where the file system does not serve it.
  BY_HANDLE_FILE_INFORMATION Old;
  if (!GetFileInformationByHandle(H, &Old)) return FailWithLastError(), false;
  Id.Volume = Old.dwVolumeSerialNumber;
  unsigned long long Index = static_cast<unsigned long long>(Old.nFileIndexHigh) << 32 | Old.nFileIndexLow;
  std::memcpy(Id.Id, &Index, sizeof Index);
  return true;
}

bool IsServed(DWORD Tag) { return Tag != 0 && !(Tag & NameSurrogate); }

bool MountedVolume(std::string_view Data, std::wstring& Root) {
  if (Data.size() < 16) return false;
  // The tag, then the mount point's part: where its target's name lies in
  // the names after it, and its length, in bytes.
  DWORD Tag;
  USHORT Offset, Length;
  std::memcpy(&Tag, Data.data(), sizeof Tag);
  std::memcpy(&Offset, Data.data() + 8, sizeof Offset);
  std::memcpy(&Length, Data.data() + 10, sizeof Length);
  if (Tag != IO_REPARSE_TAG_MOUNT_POINT || 16u + Offset + Length > Data.size()) return false;
  std::wstring Target(Length / sizeof(wchar_t), L'\0');
  std::memcpy(Target.data(), Data.data() + 16 + Offset, Target.size() * sizeof(wchar_t));
  const std::wstring_view Volume = L"\\??\\Volume{";
  if (Target.compare(0, Volume.size(), Volume) != 0) return false;
  Root = L"\\\\?\\" + Target.substr(4);
  if (Root.back() != L'\\') Root += L'\\';
  return true;
}

namespace {

constexpr ACCESS_MASK FolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG FolderOptions = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;

// The attributes of the object open as H, a link's own where H is open on
// the link; INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD AttributesOf(HANDLE H) {
  FILE_ATTRIBUTE_TAG_INFO Tag;
  if (!GetFileInformationByHandleEx(H, FileAttributeTagInfo, &Tag, sizeof Tag))
    return INVALID_FILE_ATTRIBUTES;
  return Tag.FileAttributes;
}

bool Describe(Folder& F) {
  DWORD Attributes = AttributesOf(F.Handle);
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         IdOf(F.Handle, F.Id);
}

// Opens a folder for holding, with Open(Access, Share), which opens one or
// returns INVALID_HANDLE_VALUE with errno set: for listing where that is
// allowed, else only for entering, and sharing neither deleting nor renaming
// where nobody else does already. Returns null with errno set.
template <typename Opener>
Held Hold(HostState& State, Opener Open) {
  auto F = std::make_shared<Folder>();
  const ULONG Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  F->Handle = Open(FolderAccess, Share);
  F->Listable = F->Handle != INVALID_HANDLE_VALUE;
  if (F->Handle == INVALID_HANDLE_VALUE && errno == EACCES)
    F->Handle = Open(FolderAccess & ~FILE_LIST_DIRECTORY, Share);
  // One who holds it open to delete or rename it leaves it ours to use only
  // as he does.
  if (F->Handle == INVALID_HANDLE_VALUE && errno == EACCES) {
    F->Handle = Open(FolderAccess, Share | FILE_SHARE_DELETE);
    F->Listable = F->Handle != INVALID_HANDLE_VALUE;
  }
  if (F->Handle == INVALID_HANDLE_VALUE) return nullptr;
  if (!Describe(*F)) {
    errno = ENOTDIR;
    return nullptr;
  }
  F->Serial = ++State.Serials;
  F->Checked = F->EntryKnown = State.Commands;
  return F;
}

Held HoldPath(HostState& State, const std::wstring& Path, bool FollowLinks) {
  return Hold(State, [&](ACCESS_MASK Access, ULONG Share) {
    HANDLE H = CreateFileW(Path.c_str(), Access | SYNCHRONIZE, Share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | (FollowLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                           nullptr);
    if (H == INVALID_HANDLE_VALUE) FailWithLastError();
    return H;
  });
}

Held HoldBelow(HostState& State, HANDLE Dir, const std::wstring& Name, bool FollowLinks) {
  Held F = Hold(State, [&](ACCESS_MASK Access, ULONG Share) {
    return OpenBelow(Dir, Name, Access, Share,
                     FolderOptions | (FollowLinks ? 0 : FILE_OPEN_REPARSE_POINT));
  });
  if (F) F->Name = Name;
  return F;
}

// What the folder open as Dir says of its entry Name: a link's attributes
// are its own, which a handle opened on it may not show (under wine it
// describes the target, and wine follows a link even where an open is asked
// not to); the entry's id tells whether what a later open of the name
// reached is that entry. The id is compared only with one of the same kind
// from the handle, which the file system guarantees to agree: the 128-bit id
// of its listing with FILE_ID_INFO's, its 64-bit one with the index of
// FileInternalInformation; where its listing gives no id, none.
struct Entry {
  DWORD Attributes = INVALID_FILE_ATTRIBUTES;
  DWORD Tag = 0;  // a reparse point's tag, where the host gives it
  enum class Ids { None, Extended, Both, Handle } Kind = Ids::None;
  unsigned char Id[16] = {};  // the listing's, of 16 or 8 bytes
  FolderId Of;                // a handle's, where it was opened to be looked at
};

constexpr auto FullDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(2);
constexpr auto IdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);
constexpr auto IdExtdDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(60);
constexpr auto InternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);

// The statuses of a file system that does not serve a class of listing.
bool Refused(NTSTATUS Status) {
  switch (static_cast<unsigned long>(Status)) {
    case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
    case 0xC00000BB:  // STATUS_NOT_SUPPORTED
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
      return true;
    default: return false;
  }
}

// Where the folder open as Dir may be gone through but not listed, the entry
// is looked at by an open of its name that follows no link.
bool EntryByOpen(HANDLE Dir, const std::wstring& Name, Entry& Found) {
  HANDLE Look = OpenBelow(Dir, Name, FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (Look == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO Tag;
  if (GetFileInformationByHandleEx(Look, FileAttributeTagInfo, &Tag, sizeof Tag)) {
    Found.Attributes = Tag.FileAttributes;
    Found.Tag = Tag.ReparseTag;
  }
  Found.Kind = Entry::Ids::Handle;
  bool Known = Found.Attributes != INVALID_FILE_ATTRIBUTES && IdOf(Look, Found.Of);
  CloseHandle(Look);
  return Known || (Fail(ENOENT), false);
}

bool EntryOf(HANDLE Dir, const std::wstring& Name, Entry& Found) {
  union {
    FILE_ID_EXTD_DIR_INFO Extended;
    FILE_ID_BOTH_DIR_INFO Both;
    FILE_FULL_DIR_INFO Full;
    char Room[sizeof(FILE_ID_EXTD_DIR_INFO) + MAX_PATH * sizeof(wchar_t)];
  } Read;
  // The richest class the file system serves; the last, which has no id,
  // every one does.
  const FILE_INFORMATION_CLASS Classes[] = {IdExtdDirectoryInformation, IdBothDirectoryInformation,
                                            FullDirectoryInformation};
  for (FILE_INFORMATION_CLASS Class : Classes) {
    // A handle keeps the pattern of its first query, so a query of one name
    // needs a handle of its own.
    HANDLE Query = OpenBelow(Dir, L"", FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE);
    if (Query == INVALID_HANDLE_VALUE) return errno == EACCES && EntryByOpen(Dir, Name, Found);
    UNICODE_STRING Mask;
    Mask.Buffer = const_cast<PWSTR>(Name.data());
    Mask.Length = Mask.MaximumLength = static_cast<USHORT>(Name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK Io;
    NTSTATUS Status =
        NtQueryDirectoryFile(Query, nullptr, nullptr, nullptr, &Io, &Read, sizeof Read, Class, TRUE, &Mask, TRUE);
    CloseHandle(Query);
    if (Status < 0 && Refused(Status) && Class != FullDirectoryInformation) continue;
    if (Status < 0) return Fail(ErrnoFromStatus(Status)), false;
    if (Class == IdExtdDirectoryInformation) {
      Found.Attributes = Read.Extended.FileAttributes;
      Found.Tag = Read.Extended.ReparsePointTag;
      Found.Kind = Entry::Ids::Extended;
      std::memcpy(Found.Id, Read.Extended.FileId.Identifier, sizeof Found.Id);
    } else if (Class == IdBothDirectoryInformation) {
      Found.Attributes = Read.Both.FileAttributes;
      Found.Tag = Read.Both.EaSize;
      Found.Kind = Entry::Ids::Both;
      std::memcpy(Found.Id, &Read.Both.FileId, sizeof Read.Both.FileId);
    } else {
      Found.Attributes = Read.Full.FileAttributes;
      Found.Tag = Read.Full.EaSize;
    }
    return true;
  }
  return Fail(ENOENT), false;
}

// The root of the volume mounted at the reparse point open as Point, as a
// path; false for a junction or a link, which name another folder.
bool VolumeOf(HANDLE Point, std::wstring& Root) {
  alignas(8) static char Data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD Got = 0;
  return DeviceIoControl(Point, FSCTL_GET_REPARSE_POINT, nullptr, 0, Data, sizeof Data, &Got, nullptr) &&
         MountedVolume(std::string_view(Data, Got), Root);
}

// Opens the reparse point Name below the folder open as Dir itself, not
// what it leads to; where Held, sharing neither deleting nor renaming if
// nobody else does already.
HANDLE OpenPoint(HANDLE Dir, const std::wstring& Name, bool Held) {
  const ULONG Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const ULONG Options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;
  HANDLE Point = INVALID_HANDLE_VALUE;
  if (Held) Point = OpenBelow(Dir, Name, FILE_READ_ATTRIBUTES, Share, Options);
  if (Point == INVALID_HANDLE_VALUE && (!Held || errno == EACCES))
    Point = OpenBelow(Dir, Name, FILE_READ_ATTRIBUTES, Share | FILE_SHARE_DELETE, Options);
  return Point;
}

// Holds the root of the volume mounted at Name below the folder open as Dir,
// by the volume the point names while it is held, so that nothing put in
// its place meanwhile is gone into. Returns null with errno set.
Held HoldMounted(HostState& State, HANDLE Dir, const std::wstring& Name) {
  HANDLE Point = OpenPoint(Dir, Name, true);
  if (Point == INVALID_HANDLE_VALUE) return nullptr;
  std::wstring Root;
  bool Mounted = VolumeOf(Point, Root);
  Held F = Mounted ? HoldPath(State, Root, true) : nullptr;
  CloseHandle(Point);
  if (!Mounted) return Fail(ENOTDIR), nullptr;
  if (F) F->Name = Name;
  return F;
}

// Whether F, opened by the name of the entry E, is that entry: no link,
// where an open asked not to follow one opened the link itself, and its id
// of E's kind E's, where both are known.
bool IsEntry(const Folder& F, const Entry& E) {
  FILE_ATTRIBUTE_TAG_INFO Tag;
  if (GetFileInformationByHandleEx(F.Handle, FileAttributeTagInfo, &Tag, sizeof Tag) &&
      (Tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsServed(Tag.ReparseTag))
    return false;
  static const unsigned char None[16] = {};
  switch (E.Kind) {
    case Entry::Ids::Extended:
      return !F.Id.Wide || std::memcmp(E.Id, None, sizeof E.Id) == 0 ||
             std::memcmp(E.Id, F.Id.Id, sizeof E.Id) == 0;
    case Entry::Ids::Both: {
      LARGE_INTEGER Index;
      IO_STATUS_BLOCK Io;
      if (NtQueryInformationFile(F.Handle, &Io, &Index, sizeof Index, InternalInformation) < 0 ||
          std::memcmp(E.Id, None, sizeof Index) == 0)
        return true;
      return std::memcmp(E.Id, &Index, sizeof Index) == 0;
    }
    case Entry::Ids::Handle: return E.Of == F.Id;
    case Entry::Ids::None: return true;
  }
  return true;
}

// Holds the folder Name below the folder open as Dir: one that its listing
// shows as a folder, and a link only where Typed, and that what the open
// reached is the entry the listing showed. Returns null with errno set.
Held HoldEntry(HostState& State, HANDLE Dir, const std::wstring& Name, bool Typed) {
  Entry E;
  if (!EntryOf(Dir, Name, E)) return nullptr;
  bool Reparse = (E.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  bool Walked = Reparse && IsWalkedReparse(Dir, Name, E.Tag);
  bool Link = Reparse && !Walked;
  if (!(E.Attributes & FILE_ATTRIBUTE_DIRECTORY) || (Link && !Typed)) return Fail(ENOTDIR), nullptr;
  if (Walked && E.Tag == IO_REPARSE_TAG_MOUNT_POINT) return HoldMounted(State, Dir, Name);
  Held F = HoldBelow(State, Dir, Name, Reparse);
  if (!F) return nullptr;
  F->TypedLink = Link;
  // Swapped between the look and the open: for a link, or another folder.
  if (!Link && !IsEntry(*F, E)) {
    Entry Now;
    bool NowLink = EntryOf(Dir, Name, Now) && (Now.Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return Fail(NowLink ? ENOTDIR : ENOENT), nullptr;
  }
  return F;
}

// Whether the name of Way's folder at Depth still leads to the very folder
// held, when a command has run since it last did: from the drive's root,
// each name on the way a folder by its listing, a link only where the user
// typed one, each open the entry listed, and the folder at the end the one
// held. Returns 0 or an errno.
int Recheck(HostState& State, Chain& Way, size_t Depth) {
  Folder& F = *Way.Folders[Depth];
  if (F.Checked == State.Commands) return 0;
  Held Root = HoldPath(State, Way.PathOf(0), true);
  if (!Root) return errno;
  if (!(Root->Id == Way.Folders[0]->Id)) return ENOENT;
  Held Up = Root;
  for (size_t I = 1; I <= Depth; ++I) {
    const Folder& Held = *Way.Folders[I];
    auto Next = HoldEntry(State, Up->Handle, Held.Name, Held.TypedLink);
    if (!Next) return errno;
    Up = std::move(Next);
  }
  // Another folder moved in under the name: the one held is gone from here.
  if (!(Up->Id == F.Id)) return ENOENT;
  F.Checked = F.EntryKnown = State.Commands;
  return 0;
}

// Where a path text leads: the deepest folder held on its way, and the names
// below it, '\' between them.
struct Place {
  int Drive = 0;
  Chain* Way = nullptr;
  size_t Depth = 0;
  std::wstring Rest;
};

int HoldRoot(HostState& State, int Index) {
  Drive& D = State.Drives[Index];
  if (!D.Trail.Empty()) return 0;
  wchar_t Root[] = {static_cast<wchar_t>(L'A' + Index), L':', L'\\', L'\0'};
  Held F = HoldPath(State, Root, true);
  if (!F) return errno == ENOENT || errno == EINVAL ? ENODEV : errno;
  D.Trail.Start(Index, std::move(F));
  D.Depth = 0;
  D.OnHome = false;
  return 0;
}

int Locate(HostState& State, const char* Path, Place& P) {
  std::wstring Key;
  if (int Error = Resolve(State, Path, P.Drive, Key)) return Error;
  if (int Error = HoldRoot(State, P.Drive)) return Error;
  Drive& D = State.Drives[P.Drive];
  size_t Matched = 0, OnHome = 0;
  P.Way = &D.Trail;
  P.Depth = MatchText(D.Trail, Key, SIZE_MAX, Matched);
  if (P.Drive == State.HomeDrive) {
    size_t I = MatchText(State.Home, Key, SIZE_MAX, OnHome);
    if (I != SIZE_MAX && OnHome > Matched) {
      P.Way = &State.Home;
      P.Depth = I;
      Matched = OnHome;
    }
  }
  P.Rest = Matched < Key.size() ? Key.substr(Matched + 1) : std::wstring();
  return 0;
}

int ReadHost(HostState& State) {
  std::wstring Here(MAX_PATH, L'\0');
  for (;;) {
    DWORD Got = GetCurrentDirectoryW(static_cast<DWORD>(Here.size()), Here.data());
    if (Got == 0) return ErrnoFromWin32(GetLastError());
    if (Got < Here.size()) {
      Here.resize(Got);
      break;
    }
    Here.resize(Got + 1);
  }
  // A working folder without a drive (a network share) has no path text.
  if (Here.size() < 3 || Here[1] != L':' || DriveIndexOf(Here[0]) < 0) return ENOENT;
  int Index = DriveIndexOf(Here[0]);
  while (Here.size() > 3 && Here.back() == L'\\') Here.pop_back();
  std::string Bytes;
  if (!ToBytes(Here, Bytes)) return EILSEQ;
  if (int Error = HoldRoot(State, Index)) return Error == ENODEV ? ENOENT : Error;
  Chain Way = State.Drives[Index].Trail;
  for (size_t Pos = 3; Pos < Here.size();) {
    size_t End = std::min(Here.find(L'\\', Pos), Here.size());
    std::wstring Name = Here.substr(Pos, End - Pos);
    Pos = End + 1;
    // The path of the working folder may pass through links the user went
    // down; they are his, as a typed path's are.
    Held F = HoldEntry(State, Way.Folders.back()->Handle, Name, true);
    if (!F) return errno;
    Way.Push(std::move(F));
  }
  // The chain must end where the process is, not where a name leads now.
  Held Now = HoldPath(State, L".", true);
  if (!Now) return errno;
  if (!(Now->Id == Way.Folders.back()->Id)) return ENOENT;
  State.Current = State.HomeDrive = Index;
  State.Drives[Index].Trail = Way;
  State.Drives[Index].Depth = Way.Deepest();
  State.Home = std::move(Way);
  return 0;
}

}  // namespace

HostState& Host() {
  static HostState State;
  static bool Read = false;
  if (!Read) {
    Read = true;
    if (int Error = ReadHost(State)) {
      State.Current = -1;
      State.StartError = Error;
    }
  }
  return State;
}

size_t MatchText(const Chain& Way, std::wstring_view Key, size_t Limit, size_t& Matched) {
  if (Way.Empty() || Key.size() < 2 || Key[1] != L':' || DriveIndexOf(Key[0]) != Way.Text[0] - L'A')
    return SIZE_MAX;
  size_t Best = 0;
  for (size_t I = 1; I < Way.Ends.size() && I <= Limit; ++I) {
    size_t End = Way.Ends[I];
    if (End > Key.size() || (End < Key.size() && Key[End] != L'\\')) break;
    if (CompareStringOrdinal(Key.data(), static_cast<int>(End), Way.Text.data(),
                             static_cast<int>(End), TRUE) != CSTR_EQUAL)
      break;
    Best = I;
  }
  Matched = Way.Ends[Best];
  return Best;
}

Folder* Take(HostState& State, Drive& D, Chain& Way, size_t Depth, Use How) {
  (void)D;
  Folder& F = *Way.Folders[Depth];
  if (How != Use::Here)
    if (int Error = Recheck(State, Way, Depth)) return Fail(Error), nullptr;
  return &F;
}

bool IsWalkedReparse(HANDLE Dir, const std::wstring& Name, DWORD Tag) {
  if (IsServed(Tag)) return true;
  if (Tag != IO_REPARSE_TAG_MOUNT_POINT) return false;
  HANDLE Point = OpenPoint(Dir, Name, false);
  if (Point == INVALID_HANDLE_VALUE) return false;
  std::wstring Root;
  bool Mounted = VolumeOf(Point, Root);
  CloseHandle(Point);
  return Mounted;
}

Folder* CurrentFolder(HostState& State) {
  if (State.Current < 0) return nullptr;
  Drive& D = State.Drives[State.Current];
  Chain& Way = CurrentChain(State, D);
  return Way.Empty() ? nullptr : Take(State, D, Way, D.Depth, Use::Here);
}

}  // namespace win32_host

using namespace win32_host;

namespace platform {

int ChDir(const char* Path) {
  HostState& State = Host();
  Place P;
  if (int Error = Locate(State, Path, P)) return Fail(Error);
  Drive& D = State.Drives[P.Drive];
  Folder* Base = Take(State, D, *P.Way, P.Depth, P.Rest.empty() ? Use::Enter : Use::Look);
  if (!Base) return -1;
  if (P.Rest.empty()) {
    D.OnHome = P.Way == &State.Home;
    D.Depth = P.Depth;
    return 0;
  }
  Chain Next;
  Next.CopyPrefix(*P.Way, P.Depth + 1);
  for (size_t Pos = 0; Pos <= P.Rest.size();) {
    size_t End = std::min(P.Rest.find(L'\\', Pos), P.Rest.size());
    std::wstring Name = P.Rest.substr(Pos, End - Pos);
    Pos = End + 1;
    // A link is followed where the text names one, as the user typed it.
    Held F = HoldEntry(State, Next.Folders.back()->Handle, Name, true);
    if (!F) return -1;
    Next.Push(std::move(F));
  }
  D.Trail = std::move(Next);
  D.OnHome = false;
  D.Depth = D.Trail.Deepest();
  return 0;
}

int EnterChild(const char* Name) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError);
  if (!Name[0] || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0 ||
      std::strpbrk(Name, "/\\:"))
    return Fail(EINVAL);
  Drive& D = State.Drives[State.Current];
  Folder* Here = Take(State, D, CurrentChain(State, D), D.Depth, Use::Here);
  if (!Here) return -1;
  // A name the listing cut, as a path that does not fit the program's texts.
  if (std::find(Here->Cut.begin(), Here->Cut.end(), Name) != Here->Cut.end()) return Fail(ERANGE);
  std::wstring Wide;
  if (!ToWide(Name, Wide)) return Fail(EILSEQ);
  if (!IsReachableName(Wide)) return Fail(ENOENT);
  // The walk is done with what the drive held below here.
  if (D.OnHome) {
    D.Trail.CopyPrefix(State.Home, D.Depth + 1);
    D.OnHome = false;
  } else {
    D.Trail.Truncate(D.Depth + 1);
  }
  // Only a plain folder is entered, never a link or another reparse point.
  Held Child = HoldEntry(State, D.Trail.Folders[D.Depth]->Handle, Wide, false);
  if (!Child) return -1;
  D.Trail.Push(std::move(Child));
  ++D.Depth;
  return 0;
}

int ChDrive(int DriveNumber) {
  HostState& State = Host();
  if (DriveNumber < 1 || DriveNumber > 26) return Fail(ENODEV);
  int Index = DriveNumber - 1;
  if (Index == State.Current) return 0;
  Drive& D = State.Drives[Index];
  if (D.Trail.Empty()) {
    // First used now: its current directory is the system's for it.
    char Letter[] = {static_cast<char>('A' + Index), ':', '.', '\0'};
    if (ChDir(Letter) != 0) return -1;
  }
  // Its current directory must still be there, and be the folder it was.
  if (!Take(State, D, CurrentChain(State, D), D.Depth, Use::Enter)) return -1;
  State.Current = Index;
  return 0;
}

}  // namespace platform
