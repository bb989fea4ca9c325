// The part of the find services that is the same on every host: a listing,
// taken whole by a host's DosFindFirst, and the table of open handles.
// Hosts include this; the program's logic does not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

class Listing {
 public:
  void Add(const char* Name);
  // Puts the names added after the first First ones in byte order.
  void SortAfter(size_t First);
  size_t Size() const { return Offsets.size(); }

 private:
  friend APIRET HandOut(std::unique_ptr<Listing>, HDIR*, FILEFINDBUF3*, uint32_t*);
  friend APIRET(::DosFindNext)(HDIR, FILEFINDBUF3*, uint32_t, uint32_t*);
  void Fill(FILEFINDBUF3* Buf, uint32_t* Count);

  friend APIRET(::DosFindClose)(HDIR);
  void Clear();

  std::string Names;              // the names, each with its NUL
  std::vector<uint32_t> Offsets;  // where each name starts, in the order handed out
  size_t Next = 0;
};

// An empty listing: one released before, with the room it had, where there is
// one, since the walk takes a listing for every folder.
std::unique_ptr<Listing> NewListing();

// Checks the arguments of a DosFindFirst call: only the listing of the
// directories of the current one, "*.*", is served.
APIRET CheckFindFirst(const char* FileSpec, const HDIR* Handle, uint32_t Attribute,
                      const FILEFINDBUF3* Buf, uint32_t BufLength, const uint32_t* Count,
                      uint32_t InfoLevel);

// Hands out the first entry of L under a new handle; ERROR_NO_MORE_FILES,
// and no handle, when L is empty.
APIRET HandOut(std::unique_ptr<Listing> L, HDIR* Handle, FILEFINDBUF3* Buf, uint32_t* Count);

}  // namespace platform
