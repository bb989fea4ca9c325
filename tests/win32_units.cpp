// Units of the Windows host that wine cannot reach through a tree: a Linux
// folder holds no name of more than 255 bytes, which a Windows name of 255
// UTF-16 units may take three times over. Prints each case that fails and
// ends with its count as the status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/host.h"

using namespace win32_host;

namespace {

std::wstring Times(const std::wstring& Piece, int Count) {
  std::wstring Text;
  for (int I = 0; I < Count; ++I) Text += Piece;
  return Text;
}

std::string Bytes(const std::wstring& Text) {
  std::string Out;
  ToBytes(Text, Out);
  return Out;
}

struct ListedCase {
  const char* Name;
  std::wstring Entry;
  Listed How;
  std::string Text;  // what is handed out
};

}  // namespace

int main() {
  const std::wstring Zhong = L"\u4E2D";         // three bytes
  const std::wstring Smile = L"\U0001F600";     // two UTF-16 units, four bytes
  const std::vector<ListedCase> Cases = {
      {"100 CJK characters, cut to the 85 that fit", Times(Zhong, 100), Listed::Cut, Bytes(Times(Zhong, 85))},
      {"85 CJK characters fit exactly", Times(Zhong, 85), Listed::Whole, Bytes(Times(Zhong, 85))},
      {"86 CJK characters, cut between two", Times(Zhong, 86), Listed::Cut, Bytes(Times(Zhong, 85))},
      {"a character cut in its middle is left out", L"a" + Times(Zhong, 100), Listed::Cut,
       Bytes(L"a" + Times(Zhong, 84))},
      {"a surrogate pair is never split", Times(Zhong, 63) + Times(Smile, 20), Listed::Cut,
       Bytes(Times(Zhong, 63) + Times(Smile, 16))},
      {"255 ASCII characters fit", std::wstring(255, L'a'), Listed::Whole, std::string(255, 'a')},
      {"an unpaired surrogate", L"a\xD800z", Listed::Never, ""},
      {"a name ending in a dot", L"x.", Listed::Never, ""},
      {"a long name no path can reach", Times(Zhong, 100) + L"?", Listed::Never, ""},
  };
  int Failed = 0;
  for (const ListedCase& C : Cases) {
    std::string Text;
    Listed How = ListedText(C.Entry, Text);
    std::wstring Back;
    bool Ok = How == C.How && (How == Listed::Never || (Text == C.Text && ToWide(Text, Back)));
    if (!Ok) {
      std::printf("ListedText: %s: got %d, %zu bytes\n", C.Name, static_cast<int>(How), Text.size());
      ++Failed;
    }
  }
  std::string Shorter = Bytes(Times(Zhong, 85));
  CutShorter(Shorter);
  if (Shorter != Bytes(Times(Zhong, 84))) {
    std::printf("CutShorter: %zu bytes\n", Shorter.size());
    ++Failed;
  }
  // What a failure is called: an errno value's text where one names it, else
  // the Windows error's number and the system's text.
  struct SaidCase {
    const char* Name;
    int Error;
    std::string Said;  // all of it, or its beginning where it ends in ": "
    bool TextAlways = true;  // ... the system's text after it; wine has none for some
  };
  const std::vector<SaidCase> Said = {
      {"an interpreter that is no program", ErrnoFromWin32(ERROR_BAD_EXE_FORMAT), "Exec format error"},
      {"one for another machine", ErrnoFromWin32(ERROR_EXE_MACHINE_TYPE_MISMATCH), "Exec format error"},
      {"links that lead to links too often", ErrnoFromWin32(ERROR_CANT_RESOLVE_FILENAME),
       "Too many levels of symbolic links"},
      {"no thread to be had", ErrnoFromWin32(ERROR_MAX_THRDS_REACHED), std::strerror(EAGAIN)},
      {"a folder being deleted", ErrnoFromWin32(ERROR_DELETE_PENDING), std::strerror(ENOENT)},
      {"a status that a Windows error stands for", ErrnoFromStatus(static_cast<NTSTATUS>(0xC000009A)),
       std::strerror(ENOMEM)},
      {"blocked by policy", ErrnoFromWin32(ERROR_ACCESS_DISABLED_BY_POLICY), "Windows error 1260: ", false},
      {"elevation required", ErrnoFromWin32(740), "Windows error 740: ", false},
      {"wine's internal error", ErrnoFromWin32(ERROR_INTERNAL_ERROR), "Windows error 1359: "},
      {"a status named by no errno value", ErrnoFromStatus(static_cast<NTSTATUS>(0xC00000BB)),
       "Windows error 50: "},
      {"an error beyond the range", ErrnoFromWin32(0x12345), std::strerror(EINVAL)},
  };
  for (const SaidCase& C : Said) {
    std::string Got = std::strerror(C.Error);
    bool Begins = C.Said.size() > 2 && C.Said.compare(C.Said.size() - 2, 2, ": ") == 0;
    bool Ok = Begins ? (Got.size() > C.Said.size() && Got.compare(0, C.Said.size(), C.Said) == 0 &&
                        Got.back() != '.' && Got.back() != '\n') ||
                           (!C.TextAlways && Got == C.Said.substr(0, C.Said.size() - 2))
                     : Got == C.Said;
    if (!Ok) {
      std::printf("strerror: %s: got \"%s\"\n", C.Name, Got.c_str());
      ++Failed;
    }
  }
  // Which reparse points are folders the walk goes into: those served in
  // place; links and junctions never, nor a point whose tag is not given.
  struct TagCase {
    const char* Name;
    DWORD Tag;
    bool Served;
  };
  const std::vector<TagCase> Tags = {
      {"a symbolic link", IO_REPARSE_TAG_SYMLINK, false},
      {"a junction or a mounted volume", IO_REPARSE_TAG_MOUNT_POINT, false},
      {"a link of the Linux subsystem", 0xA000001D, false},
      {"a folder of cloud files", 0x9000001A, true},
      {"no tag, as wine gives", 0, false},
  };
  for (const TagCase& C : Tags)
    if (IsServed(C.Tag) != C.Served) {
      std::printf("IsServed: %s\n", C.Name);
      ++Failed;
    }
  // A mount point's data: the tag, the length of the rest, then where its
  // target's name and its printed name lie after the eight bytes of those.
  auto PointData = [](DWORD Tag, const std::wstring& Target) {
    std::wstring Names = Target + L'\0' + L'\0';
    USHORT Fields[6] = {static_cast<USHORT>(8 + Names.size() * 2), 0, 0,
                        static_cast<USHORT>(Target.size() * 2), static_cast<USHORT>(Target.size() * 2 + 2), 0};
    std::string Data(reinterpret_cast<const char*>(&Tag), sizeof Tag);
    Data.append(reinterpret_cast<const char*>(Fields), sizeof Fields);
    Data.append(reinterpret_cast<const char*>(Names.data()), Names.size() * 2);
    return Data;
  };
  struct PointCase {
    const char* Name;
    std::string Data;
    std::wstring Root;  // empty where it mounts no volume
  };
  const std::wstring Guid = L"Volume{8f2c1d3e-0a4b-11ef-9a1c-0800200c9a66}";
  const std::vector<PointCase> Points = {
      {"a mounted volume", PointData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\" + Guid + L"\\"),
       L"\\\\?\\" + Guid + L"\\"},
      {"a junction", PointData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\C:\\Users\\Volume{x}"), L""},
      {"a link with a volume's name", PointData(IO_REPARSE_TAG_SYMLINK, L"\\??\\" + Guid + L"\\"), L""},
      {"data cut short", PointData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\" + Guid + L"\\").substr(0, 30), L""},
  };
  for (const PointCase& C : Points) {
    std::wstring Root;
    bool Mounted = MountedVolume(C.Data, Root);
    if (Mounted != !C.Root.empty() || (Mounted && Root != C.Root)) {
      std::printf("MountedVolume: %s\n", C.Name);
      ++Failed;
    }
  }
  std::printf("%zu cases, %d failed\n", Cases.size() + 1 + Said.size() + Tags.size() + Points.size(),
              Failed);
  return Failed;
}
