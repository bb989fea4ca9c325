// The host's errors as the program names them: each Windows error a user can
// meet as the errno value that names it, and any other as its number with the
// system's own text, never as another failure. The program's messages come
// from strerror and perror, which this host gives for both.
#include "platform/win32/host.h"

#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace win32_host {

int ErrnoFromWin32(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_DELETE_PENDING: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD: return EPERM;
    case ERROR_DIRECTORY: return ENOTDIR;
    // An interpreter that is no program, or one for another machine.
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_BAD_FORMAT: return ENOEXEC;
    // Links that lead to links too often.
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT: return ENOMEM;
    // No process or thread to be had.
    case ERROR_NO_PROC_SLOTS:
    case ERROR_MAX_THRDS_REACHED: return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    // A path too long for the host reads as the range error, as a path too
    // long for the program's texts does.
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ERANGE;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    // Windows's own reasons, a program blocked by policy (1260), one that
    // needs elevation (740), one found infected (225), and every other, are
    // named by the system's text.
    default: return Error <= MaxWindowsError ? WindowsErrors + static_cast<int>(Error) : EINVAL;
  }
}

int ErrnoFromStatus(NTSTATUS Status) {
  switch (static_cast<unsigned long>(Status)) {
    case 0xC0000034:  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000003A:  // STATUS_OBJECT_PATH_NOT_FOUND
    case 0xC000000F:  // STATUS_NO_SUCH_FILE
    case 0xC0000033:  // STATUS_OBJECT_NAME_INVALID
    case 0xC0000056:  // STATUS_DELETE_PENDING
      return ENOENT;
    case 0xC0000103:  // STATUS_NOT_A_DIRECTORY
      return ENOTDIR;
    case 0xC0000022:  // STATUS_ACCESS_DENIED
    case 0xC0000043:  // STATUS_SHARING_VIOLATION
      return EACCES;
    case 0xC00000BA:  // STATUS_FILE_IS_A_DIRECTORY
      return EISDIR;
    case 0xC0000017:  // STATUS_NO_MEMORY
      return ENOMEM;
    case 0xC000011F:  // STATUS_TOO_MANY_OPENED_FILES
      return EMFILE;
    // The others as the Windows errors they stand for.
    default: return ErrnoFromWin32(RtlNtStatusToDosError(Status));
  }
}

}  // namespace win32_host

using namespace win32_host;

// What the C library says for an errno value, and for a Windows error the
// number and the system's text, in UTF-8 like every text of the program.
extern "C" char* strerror(int Error) {
  static char Text[1024];
  if (Error >= WindowsErrors && Error <= WindowsErrors + static_cast<int>(MaxWindowsError)) {
    DWORD Code = static_cast<DWORD>(Error - WindowsErrors);
    wchar_t Wide[512];
    DWORD Got = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               Code, 0, Wide, 512, nullptr);
    std::wstring Said(Wide, Got);
    // The system's texts end in a full stop and a line end.
    while (!Said.empty() && (Said.back() == L'\n' || Said.back() == L'\r' || Said.back() == L' ' ||
                             Said.back() == L'.'))
      Said.pop_back();
    std::string Bytes;
    if (Said.empty() || !ToBytes(Said, Bytes))
      std::snprintf(Text, sizeof Text, "Windows error %lu", Code);
    else
      std::snprintf(Text, sizeof Text, "Windows error %lu: %s", Code, Bytes.c_str());
    return Text;
  }
  // The C library of Windows has no text for this one.
  if (Error == ELOOP) return std::strcpy(Text, "Too many levels of symbolic links");
  if (strerror_s(Text, sizeof Text, Error) != 0) std::snprintf(Text, sizeof Text, "Unknown error");
  return Text;
}

extern "C" void perror(const char* Before) {
  const char* Said = strerror(errno);
  if (Before && *Before)
    std::fprintf(stderr, "%s: %s\n", Before, Said);
  else
    std::fprintf(stderr, "%s\n", Said);
}
