// A chain of folders a host holds open, from a drive's root down, with the
// path text the program shows for each: the same on every host, in the
// host's own characters. Hosts include this; the program's logic does not.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Held is a shared handle of a host's folder, which has a Name; Char is the
// host's character type.
template <typename Held, typename Char>
struct HeldChain {
  std::vector<Held> Folders;          // the root first
  std::basic_string<Char> Text;       // "X:", then "\name" for each folder below the root
  std::vector<std::size_t> Ends;      // where the text of each folder ends in Text

  bool Empty() const { return Folders.empty(); }
  std::size_t Deepest() const { return Folders.size() - 1; }

  void Start(int DriveIndex, Held Root) {
    Folders.assign(1, std::move(Root));
    Text.assign({static_cast<Char>('A' + DriveIndex), static_cast<Char>(':')});
    Ends.assign(1, Text.size());
  }

  void Push(Held F) {
    Text += static_cast<Char>('\\');
    Text += F->Name;
    Ends.push_back(Text.size());
    Folders.push_back(std::move(F));
  }

  // Keeps the first Count folders, releasing the rest; the root stays.
  void Truncate(std::size_t Count) {
    if (Count == 0 || Count >= Folders.size()) return;
    Folders.resize(Count);
    Ends.resize(Count);
    Text.resize(Ends.back());
  }

  void CopyPrefix(const HeldChain& From, std::size_t Count) {
    Folders.assign(From.Folders.begin(), From.Folders.begin() + static_cast<std::ptrdiff_t>(Count));
    Ends.assign(From.Ends.begin(), From.Ends.begin() + static_cast<std::ptrdiff_t>(Count));
    Text.assign(From.Text, 0, Ends.back());
  }

  // The full path text of the folder at Depth: "X:\" at the root.
  std::basic_string<Char> PathOf(std::size_t Depth) const {
    if (Depth > 0) return Text.substr(0, Ends[Depth]);
    return Text.substr(0, 2) + static_cast<Char>('\\');
  }
};

}  // namespace platform
