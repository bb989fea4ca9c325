// The find services on this host: the subfolders of the current directory,
// read through the handle the host holds of it, so that the listing is of
// that very folder wherever it is now; "." and ".." first except at a root,
// then the others in byte order of their names.
//
// Hidden and system folders, links and other reparse points are never
// listed, nor a name no path can reach, nor one the program's bytes cannot
// hold exactly; nor two entries of one name, as wine shows host names it
// cannot tell apart, neither of which that name would find again.
#include "platform/win32/host.h"
#include "platform/listing.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace win32_host;

APIRET DosFindFirst(const char* FileSpec, HDIR* Handle, uint32_t Attribute, FILEFINDBUF3* Buf,
                    uint32_t BufLength, uint32_t* Count, uint32_t InfoLevel) {
  if (APIRET Error =
          platform::CheckFindFirst(FileSpec, Handle, Attribute, Buf, BufLength, Count, InfoLevel))
    return Error;
  *Count = 0;
  HostState& State = Host();
  Folder* Here = CurrentFolder(State);
  if (!Here) return ERROR_PATH_NOT_FOUND;
  if (!Here->Listable) return ERROR_ACCESS_DENIED;
  constexpr DWORD Excluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_REPARSE_POINT;
  std::vector<std::string> Names;  // the folders to list
  std::vector<std::wstring> All;   // every entry, to find two of one name
  alignas(8) static char Read[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS Class = FileIdBothDirectoryRestartInfo;
  std::string Bytes;
  while (GetFileInformationByHandleEx(Here->Handle, Class, Read, sizeof Read)) {
    Class = FileIdBothDirectoryInfo;
    for (auto* E = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(Read);;) {
      std::wstring Name(E->FileName, E->FileNameLength / sizeof(wchar_t));
      DWORD A = E->FileAttributes;
      if (Name != L"." && Name != L"..") {
        All.push_back(Name);
        // The program's texts must hold the name exactly, as one component.
        if ((A & FILE_ATTRIBUTE_DIRECTORY) && !(A & Excluded) && IsReachableName(Name) &&
            ToBytes(Name, Bytes) && Bytes.size() < sizeof Buf->achName &&
            Bytes.find_first_of("\\/:") == std::string::npos)
          Names.push_back(Bytes);
      }
      if (!E->NextEntryOffset) break;
      E = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<char*>(E) + E->NextEntryOffset);
    }
  }
  DWORD Error = GetLastError();
  if (Error != ERROR_NO_MORE_FILES && Error != ERROR_FILE_NOT_FOUND) return static_cast<APIRET>(Error);
  std::sort(All.begin(), All.end());
  std::sort(Names.begin(), Names.end());
  auto L = platform::NewListing();
  if (State.Drives[State.Current].Depth > 0) {
    L->Add(".");
    L->Add("..");
  }
  std::wstring Wide;
  for (const std::string& Name : Names) {
    ToWide(Name, Wide);
    auto [First, Last] = std::equal_range(All.begin(), All.end(), Wide);
    if (Last - First == 1) L->Add(Name.c_str());
  }
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
