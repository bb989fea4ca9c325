// The find services on this host: the subfolders of the current directory,
// read through the handle the host holds of it, so that the listing is of
// that very folder wherever it is now; "." and ".." first except at a root,
// then the others in byte order of their names.
//
// Hidden and system folders, links and junctions are never listed (volumes
// mounted in a folder and folders a filter serves in place are), nor a name no path can reach, nor one the program's bytes cannot
// hold exactly; nor two entries of one name, as wine shows host names it
// cannot tell apart, neither of which that name would find again. A name
// longer than the program's texts hold (255 UTF-16 units may take 765 bytes)
// is listed cut, in its place, so that the walk stops there when it comes to
// it, as it does at a path that does not fit.
#include "platform/win32/host.h"
#include "platform/listing.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace win32_host {

Listed ListedText(std::wstring_view Name, std::string& Text) {
  if (!IsReachableName(Name) || !ToBytes(Name, Text) || Text.find_first_of("\\/:") != std::string::npos)
    return Listed::Never;
  if (Text.size() < sizeof FILEFINDBUF3::achName) return Listed::Whole;
  // Whole characters only: a text cut inside one would not be UTF-8.
  size_t End = sizeof FILEFINDBUF3::achName - 1;
  while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) --End;
  Text.resize(End);
  return Listed::Cut;
}

void CutShorter(std::string& Text) {
  while (!Text.empty() && (static_cast<unsigned char>(Text.back()) & 0xC0) == 0x80) Text.pop_back();
  if (!Text.empty()) Text.pop_back();
}

}  // namespace win32_host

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
  constexpr DWORD Excluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  std::vector<std::string> Names;  // the folders to list
  std::vector<std::string> Cut;    // ... and those listed cut
  std::vector<std::wstring> All;   // every entry, to find two of one name
  alignas(8) static char Read[64 * 1024];
  // The class of listing every file system serves, the one of
  // FindFirstFileEx's basic form: the listing needs no ids.
  FILE_INFO_BY_HANDLE_CLASS Class = FileFullDirectoryRestartInfo;
  std::string Bytes;
  while (GetFileInformationByHandleEx(Here->Handle, Class, Read, sizeof Read)) {
    Class = FileFullDirectoryInfo;
    for (auto* E = reinterpret_cast<FILE_FULL_DIR_INFO*>(Read);;) {
      std::wstring Name(E->FileName, E->FileNameLength / sizeof(wchar_t));
      DWORD A = E->FileAttributes;
      if (Name != L"." && Name != L"..") {
        All.push_back(Name);
        // A reparse point's tag is in the place of its extended attributes' size.
        if ((A & FILE_ATTRIBUTE_DIRECTORY) && !(A & Excluded) &&
            (!(A & FILE_ATTRIBUTE_REPARSE_POINT) || IsWalkedReparse(Here->Handle, Name, E->EaSize))) {
          Listed How = ListedText(Name, Bytes);
          if (How == Listed::Whole) Names.push_back(Bytes);
          if (How == Listed::Cut) Cut.push_back(Bytes);
        }
      }
      if (!E->NextEntryOffset) break;
      E = reinterpret_cast<FILE_FULL_DIR_INFO*>(reinterpret_cast<char*>(E) + E->NextEntryOffset);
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
  std::vector<std::string> Listed;
  for (const std::string& Name : Names) {
    ToWide(Name, Wide);
    auto [First, Last] = std::equal_range(All.begin(), All.end(), Wide);
    if (Last - First == 1) Listed.push_back(Name);
  }
  // A cut name must be no other folder's, listed or cut, for entering it
  // to tell which it is.
  Here->Cut.clear();
  for (std::string& Name : Cut) {
    auto Taken = [&] {
      return std::binary_search(Names.begin(), Names.end(), Name) ||
             std::find(Here->Cut.begin(), Here->Cut.end(), Name) != Here->Cut.end();
    };
    while (!Name.empty() && Taken()) CutShorter(Name);
    if (!Name.empty()) Here->Cut.push_back(Name);
  }
  Listed.insert(Listed.end(), Here->Cut.begin(), Here->Cut.end());
  std::sort(Listed.begin(), Listed.end());
  for (const std::string& Name : Listed) L->Add(Name.c_str());
  return platform::HandOut(std::move(L), Handle, Buf, Count);
}
