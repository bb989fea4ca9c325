// The program's bytes and the host's UTF-16: names and path texts.
//
// The program works in bytes, and the host speaks UTF-16. Every text crosses
// between the two here, always as UTF-8, whatever the process code page: so
// the command line, the environment and every name come through whole also on
// a Windows older than 10 1903, which ignores the manifest's choice of UTF-8,
// and no character is ever split at a byte that reads as '\'. A name the
// program's bytes cannot hold exactly is never listed, and a byte text that
// is not UTF-8 names nothing.
#include "platform/win32/host.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace win32_host {

bool ToWide(std::string_view Text, std::wstring& Out) {
  Out.clear();
  if (Text.empty()) return true;
  if (Text.size() > 0x7FFFFFFF) return false;
  int Len = static_cast<int>(Text.size());
  int Needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Len, nullptr, 0);
  if (Needed <= 0) return false;
  Out.resize(static_cast<size_t>(Needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Len, Out.data(), Needed) ==
         Needed;
}

bool ToBytes(std::wstring_view Text, std::string& Out) {
  Out.clear();
  if (Text.empty()) return true;
  if (Text.size() > 0x7FFFFFFF) return false;
  int Len = static_cast<int>(Text.size());
  int Needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), Len, nullptr, 0, nullptr, nullptr);
  if (Needed <= 0) return false;
  Out.resize(static_cast<size_t>(Needed));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), Len, Out.data(), Needed,
                             nullptr, nullptr) == Needed;
}

int DriveIndexOf(wchar_t C) {
  if (C >= L'a' && C <= L'z') return C - L'a';
  if (C >= L'A' && C <= L'Z') return C - L'A';
  return -1;
}

namespace {

wchar_t UpperAscii(wchar_t C) { return C >= L'a' && C <= L'z' ? C - L'a' + L'A' : C; }

}  // namespace

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM and LPT with 1 to 9 or a
// superscript digit: the names Windows reserves. COM0 and LPT0 are not.
bool IsDeviceName(std::wstring_view Name) {
  size_t End = Name.find_first_of(L".:");
  std::wstring Stem(Name.substr(0, End == std::wstring_view::npos ? Name.size() : End));
  while (!Stem.empty() && Stem.back() == L' ') Stem.pop_back();
  for (wchar_t& C : Stem) C = UpperAscii(C);
  if (Stem == L"CON" || Stem == L"PRN" || Stem == L"AUX" || Stem == L"NUL" || Stem == L"CONIN$" ||
      Stem == L"CONOUT$")
    return true;
  if (Stem.size() == 4 && (Stem.compare(0, 3, L"COM") == 0 || Stem.compare(0, 3, L"LPT") == 0)) {
    wchar_t D = Stem[3];
    return (D >= L'1' && D <= L'9') || D == L'\u00B9' || D == L'\u00B2' || D == L'\u00B3';
  }
  return false;
}

void DropWhatWindowsDrops(std::wstring_view& Name) {
  while (!Name.empty() && (Name.back() == L'.' || Name.back() == L' ')) Name.remove_suffix(1);
}

// Host volumes may hold names that no path can reach, with characters a path
// cannot hold or a dot or blank at the end (which the host drops), or a
// device name. Nor can the program name exactly one that holds U+FFFD: that
// is what wine shows for a host name it cannot decode, and looked up again it
// is another name, or none.
bool IsReachableName(std::wstring_view Name) {
  if (Name.empty() || Name.back() == L'.' || Name.back() == L' ') return false;
  for (wchar_t C : Name)
    if (C < 0x20 || C == L'\uFFFD' || std::wcschr(L"<>:\"/\\|?*", C)) return false;
  return !IsDeviceName(Name);
}

int Resolve(HostState& State, const char* Path, int& DriveIndex, std::wstring& Key) {
  std::wstring Text;
  if (!ToWide(Path, Text)) return EILSEQ;
  std::replace(Text.begin(), Text.end(), L'/', L'\\');
  if (Text.empty()) return ENOENT;
  bool HasDrive = Text.size() >= 2 && Text[1] == L':' && DriveIndexOf(Text[0]) >= 0;
  // "\\server\share" and "\\?\..." have no text with a drive to be shown by.
  if (!HasDrive && Text.size() >= 2 && Text[0] == L'\\' && Text[1] == L'\\') return ENOENT;
  std::wstring_view Rest = Text;
  if (HasDrive) {
    DriveIndex = DriveIndexOf(Text[0]);
    Rest.remove_prefix(2);
  } else {
    if (State.Current < 0) return State.StartError;
    DriveIndex = State.Current;
  }
  Drive& D = State.Drives[DriveIndex];
  if (!Rest.empty() && Rest[0] == L'\\') {
    Key.assign({static_cast<wchar_t>(L'A' + DriveIndex), L':'});
  } else if (!D.Trail.Empty()) {
    const Chain& Way = CurrentChain(State, D);
    Key.assign(Way.Text, 0, Way.Ends[D.Depth]);
  } else {
    // A drive not used yet: its current directory is the system's, as the
    // "=X:" variable of the environment records it, else its root.
    wchar_t Letter[] = {static_cast<wchar_t>(L'A' + DriveIndex), L':', L'\0'};
    wchar_t Full[MAX_PATH];
    DWORD Got = GetFullPathNameW(Letter, MAX_PATH, Full, nullptr);
    Key = Got > 2 && Got < MAX_PATH ? std::wstring(Full, Got) : std::wstring(Letter);
    Key[0] = static_cast<wchar_t>(L'A' + DriveIndex);
    while (Key.size() > 2 && Key.back() == L'\\') Key.pop_back();
  }
  for (size_t Pos = 0; Pos < Rest.size();) {
    while (Pos < Rest.size() && Rest[Pos] == L'\\') ++Pos;
    size_t End = Rest.find(L'\\', Pos);
    if (End == std::wstring_view::npos) End = Rest.size();
    std::wstring_view Name = Rest.substr(Pos, End - Pos);
    Pos = End;
    if (Name == L"..") {
      size_t Cut = Key.rfind(L'\\');
      if (Cut != std::wstring::npos) Key.erase(Cut);
      continue;
    }
    // A name of dots alone but ".." is as good as ".".
    DropWhatWindowsDrops(Name);
    if (Name.empty()) continue;
    // A device name leads to the device, wherever it stands in the path.
    if (IsDeviceName(Name)) return ENOTDIR;
    Key += L'\\';
    Key += Name;
  }
  return 0;
}

}  // namespace win32_host

using namespace win32_host;

namespace platform {

void Arguments(int& Count, char**& Vector) {
  // The command line as the host has it, in UTF-16, not in the code page.
  static std::vector<std::string> Words;
  static std::vector<char*> Pointers;
  int Wide = 0;
  LPWSTR* Args = CommandLineToArgvW(GetCommandLineW(), &Wide);
  if (!Args) return;
  Words.assign(static_cast<size_t>(Wide), std::string());
  bool Whole = true;
  for (int I = 0; I < Wide; ++I) Whole = ToBytes(Args[I], Words[static_cast<size_t>(I)]) && Whole;
  LocalFree(Args);
  if (!Whole) return;
  Pointers.clear();
  for (auto& W : Words) Pointers.push_back(W.data());
  Pointers.push_back(nullptr);
  Count = Wide;
  Vector = Pointers.data();
}

char* GetCwd(char* Buf, int Len) {
  HostState& State = Host();
  if (State.Current < 0) return Fail(State.StartError), nullptr;
  Drive& D = State.Drives[State.Current];
  std::string Text;
  if (!ToBytes(CurrentChain(State, D).PathOf(D.Depth), Text)) return Fail(EILSEQ), nullptr;
  if (Len < 0 || Text.size() + 1 > static_cast<size_t>(Len)) return Fail(ERANGE), nullptr;
  std::memcpy(Buf, Text.c_str(), Text.size() + 1);
  return Buf;
}

char CurrentDriveLetter() {
  HostState& State = Host();
  return State.Current < 0 ? '\0' : static_cast<char>('A' + State.Current);
}

}  // namespace platform
