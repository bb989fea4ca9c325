/*
 * Serves directory listings through numbered handles. A host fills a listing with Add and
 * SortAfter, then HandOut delivers its first entry and stores it in the table; DosFindNext steps
 * through it and DosFindClose empties it and keeps it as the spare for NewListing. The table and
 * the spare are shared by the whole process without a lock, so calls must not overlap between
 * threads.
 */
#include "platform/listing.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

std::vector<std::unique_ptr<Listing>> Listings;

std::vector<std::unique_ptr<Listing>>& Table() { return Listings; }

// The listing last released, kept for the next.
std::unique_ptr<Listing> Kept;

std::unique_ptr<Listing>& Released() { return Kept; }

Listing* Find(HDIR Handle) {
  auto& Listings = Table();
  // Handles are slot numbers plus one, so 0 is never valid; a closed slot holds null and is
  // refused too.
  if (Handle == 0 || Handle > Listings.size()) return nullptr;
  return Listings[Handle - 1].get();
}

}  // namespace

std::unique_ptr<Listing> NewListing() {
  if (auto& Kept = Released()) return std::move(Kept);
  return std::make_unique<Listing>();
}

void Listing::Clear() {
  Names.clear();
  Offsets.clear();
  Next = 0;
}

void Listing::Add(const char* Name) {
  // Offsets are stored because Names may move as it grows: "." and ".." start at 0 and 2, the next
  // name at 5.
  Offsets.push_back(static_cast<uint32_t>(Names.size()));
  Names.append(Name);
  Names.push_back('\0');
}

namespace {

// The first eight bytes of Name as a number, zeros after its end: numbers
// in the order of the bytes they are made of.
uint64_t PrefixOf(const char* Name) {
  uint64_t Key = 0;
  int Taken = 0;
  for (; Taken < 8 && Name[Taken]; ++Taken) Key = Key << 8 | static_cast<unsigned char>(Name[Taken]);
  // Short names are shifted to the top, "ab" giving 0x6162000000000000; an empty one returns early
  // because a shift by 64 is undefined.
  return Taken == 0 ? 0 : Key << (8 * (8 - Taken));
}

}  // namespace

void Listing::SortAfter(size_t First) {
  // A First past the end is clamped, leaving nothing to sort.
  auto Begin = Offsets.begin() + static_cast<std::ptrdiff_t>(std::min(First, Offsets.size()));
  if (Offsets.end() - Begin < 2) return;
  // A folder may hold tens of thousands: the names are told apart by their
  // first eight bytes as one number, and read further only where those tie.
  static std::vector<std::pair<uint64_t, uint32_t>> Keys;
  Keys.clear();
  const char* Base = Names.data();
  for (auto It = Begin; It != Offsets.end(); ++It) Keys.emplace_back(PrefixOf(Base + *It), *It);
  std::sort(Keys.begin(), Keys.end(), [Base](const auto& A, const auto& B) {
    if (A.first != B.first) return A.first < B.first;
    return std::strcmp(Base + A.second, Base + B.second) < 0;
  });
  for (const auto& [Key, Offset] : Keys) *Begin++ = Offset;
}

// The caller must have checked that an entry is left, since Next is used unchecked.
void Listing::Fill(FILEFINDBUF3* Buf, uint32_t* Count) {
  const char* Name = Names.data() + Offsets[Next++];
  // Names are cut to 255 bytes, which leaves room for the NUL and fits cchName.
  size_t Len = std::min<size_t>(std::strlen(Name), sizeof Buf->achName - 1);
  Buf->attrFile = FILE_DIRECTORY;
  Buf->cchName = static_cast<uint8_t>(Len);
  std::memcpy(Buf->achName, Name, Len);
  Buf->achName[Len] = '\0';
  *Count = 1;
}

APIRET CheckFindFirst(const char* FileSpec, const HDIR* Handle, uint32_t Attribute,
                      const FILEFINDBUF3* Buf, uint32_t BufLength, const uint32_t* Count,
                      uint32_t InfoLevel) {
  if (!FileSpec || std::strcmp(FileSpec, "*.*") != 0 || !Handle || !Buf || !Count ||
      Attribute != (MUST_HAVE_DIRECTORY | FILE_DIRECTORY) || InfoLevel != FIL_STANDARD)
    return ERROR_INVALID_PARAMETER;
  if (*Handle != HDIR_CREATE) return ERROR_INVALID_HANDLE;
  if (BufLength < sizeof(FILEFINDBUF3)) return ERROR_BUFFER_OVERFLOW;
  return NO_ERROR;
}

APIRET HandOut(std::unique_ptr<Listing> L, HDIR* Handle, FILEFINDBUF3* Buf, uint32_t* Count) {
  *Count = 0;
  if (L->Size() == 0) {
    Released() = std::move(L);
    return ERROR_NO_MORE_FILES;
  }
  L->Fill(Buf, Count);
  auto& Listings = Table();
  // A closed slot is reused first: with 1 to 3 open, closing 2 makes 2 the next handle.
  auto Free = std::find(Listings.begin(), Listings.end(), nullptr);
  if (Free == Listings.end()) Free = Listings.insert(Listings.end(), nullptr);
  *Free = std::move(L);
  *Handle = static_cast<HDIR>(Free - Listings.begin() + 1);
  return NO_ERROR;
}

}  // namespace platform

APIRET DosFindNext(HDIR Handle, FILEFINDBUF3* Buf, uint32_t BufLength, uint32_t* Count) {
  platform::Listing* L = platform::Find(Handle);
  if (!L) return ERROR_INVALID_HANDLE;
  if (!Buf || !Count) return ERROR_INVALID_PARAMETER;
  if (BufLength < sizeof(FILEFINDBUF3)) return ERROR_BUFFER_OVERFLOW;
  *Count = 0;
  if (L->Next >= L->Offsets.size()) return ERROR_NO_MORE_FILES;
  L->Fill(Buf, Count);
  return NO_ERROR;
}

APIRET DosFindClose(HDIR Handle) {
  if (!platform::Find(Handle)) return ERROR_INVALID_HANDLE;
  auto& Closed = platform::Table()[Handle - 1];
  Closed->Clear();
  // The move leaves the slot null but in place, so other handles keep their numbers.
  platform::Released() = std::move(Closed);
  return NO_ERROR;
}
