// Where the current directory is, for the long options: its volume by a
// handle, and its path, which on this host is the program's own text.
#include "platform/win32/host.h"

using namespace win32_host;

namespace platform {

int VolumeOf(const char* Name, uint64_t* Volume) {
  HostState& State = Host();
  Folder* Here = CurrentFolder(State);
  if (!Here) return -1;
  if (!Name) {
    *Volume = Here->Id.Volume;
    return 0;
  }
  std::wstring Wide;
  if (!ToWide(Name, Wide)) return Fail(EINVAL);
  // The folder itself, not where a link or a junction of that name leads.
  HANDLE H = OpenBelow(Here->Handle, Wide, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (H == INVALID_HANDLE_VALUE) return -1;
  // Of the kind the held folder's is, whichever the file system gives.
  FolderId Id;
  bool Known = IdOf(H, Id);
  int Error = errno;
  CloseHandle(H);
  if (!Known) return Fail(Error);
  *Volume = Id.Volume;
  return 0;
}

bool HostPath(std::string& Path) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError), false;
  Drive& D = State.Drives[State.Current];
  if (!ToBytes(CurrentChain(State, D).PathOf(D.Depth), Path)) return Fail(EILSEQ), false;
  return true;
}

std::string NameKey(const std::string& Text) {
  // In capitals by the table the host's own comparison of names uses, for
  // every letter, not only those of ASCII.
  std::wstring Wide;
  if (!ToWide(Text, Wide) || Wide.empty()) return Text;
  int Len = static_cast<int>(Wide.size());
  std::wstring Upper(Wide.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, Wide.data(), Len, Upper.data(), Len,
                    nullptr, nullptr, 0) != Len)
    return Text;
  std::string Key;
  return ToBytes(Upper, Key) ? Key : Text;
}

// This host reads nothing ahead of the walk.
void NoReadAhead() {}

}  // namespace platform
