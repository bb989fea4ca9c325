// The file a directory test reads: a file of a volume, opened below the held
// folder it is looked up in, by that folder's handle and its name, so that
// it is that folder's file wherever the folder is now. Devices, pipes and
// directories never count, nor a device name, which the host would resolve
// wherever it appears in a path.
#include "platform/win32/host.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace win32_host {
namespace {

// The folder a check file's name is looked up in, and the name there: a
// plain name in the current directory, any other text a path like one given
// to ChDir, from the deepest folder held on its way.
bool Place(HostState& State, const char* Name, Folder*& In, std::wstring& Rest) {
  std::wstring Wide;
  if (!ToWide(Name, Wide)) return false;
  bool Plain = !(Wide.size() >= 2 && Wide[1] == L':') && Wide.find_first_of(L"\\/") == std::wstring::npos &&
               Wide != L"." && Wide != L"..";
  if (Plain) {
    // As in a path: "flag." is "flag".
    std::wstring_view Name = Wide;
    DropWhatWindowsDrops(Name);
    In = CurrentFolder(State);
    Rest = Name;
    return In != nullptr && !Rest.empty();
  }
  int Index = 0;
  std::wstring Key;
  if (Resolve(State, Name, Index, Key) != 0) return false;
  Drive& D = State.Drives[Index];
  // A drive first used by a check file: its current directory is the
  // system's for it, which the text was resolved from.
  char Letter[] = {static_cast<char>('A' + Index), ':', '.', '\0'};
  if (D.Trail.Empty() && platform::ChDir(Letter) != 0) return false;
  Chain& Way = CurrentChain(State, D);
  size_t End = 0;
  size_t Depth = MatchText(Way, Key, D.Depth, End);
  // A path that ends at a folder names no file.
  if (Depth == SIZE_MAX || End >= Key.size()) return false;
  Rest = Key.substr(End + 1);
  bool Current = Index == State.Current && Depth == D.Depth;
  In = Take(State, D, Way, Depth, Current ? Use::Here : Use::Look);
  return In != nullptr;
}

HANDLE OpenFile(HostState& State, const char* Name) {
  Folder* In = nullptr;
  std::wstring Rest;
  if (!Place(State, Name, In, Rest)) return INVALID_HANDLE_VALUE;
  size_t Last = Rest.find_last_of(L'\\');
  if (IsDeviceName(Last == std::wstring::npos ? Rest : Rest.substr(Last + 1)))
    return INVALID_HANDLE_VALUE;
  // A link to a file is followed; what it reaches must still be a file of a
  // disk.
  HANDLE Opened = OpenBelow(In->Handle, Rest, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
  if (Opened == INVALID_HANDLE_VALUE) return Opened;
  BY_HANDLE_FILE_INFORMATION Info;
  if (GetFileType(Opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(Opened, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(Opened);
    return INVALID_HANDLE_VALUE;
  }
  return Opened;
}

}  // namespace

std::FILE* StreamOf(HANDLE H, int Flags, const char* Mode) {
  int Fd = _open_osfhandle(reinterpret_cast<intptr_t>(H), Flags);
  if (Fd < 0) {
    CloseHandle(H);
    return nullptr;
  }
  std::FILE* File = _fdopen(Fd, Mode);
  if (!File) _close(Fd);
  return File;
}

}  // namespace win32_host

using namespace win32_host;

namespace platform {

std::FILE* OpenTextFile(const char* Name) {
  HANDLE Opened = OpenFile(Host(), Name);
  if (Opened == INVALID_HANDLE_VALUE) return nullptr;
  // Binary, since the reader drops carriage returns itself and a Ctrl-Z must
  // not end the file early.
  return StreamOf(Opened, _O_RDONLY | _O_BINARY, "rb");
}

bool IsReadableFile(const char* Name) {
  // No file of a volume acts when it is opened, and devices are never
  // opened: opening tells what reading it needs.
  HANDLE Opened = OpenFile(Host(), Name);
  if (Opened == INVALID_HANDLE_VALUE) return false;
  CloseHandle(Opened);
  return true;
}

}  // namespace platform
