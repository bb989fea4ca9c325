#include "command/dir_qualifies.h"

#include <cstring>
#include <memory>

#include "invocation/settings.h"
#include "platform/platform.h"

// The host passes over holes of a check file in steps of the pieces that
// ReadLine takes a line in.
static_assert(platform::TextPiece == BufLen - 1);

namespace {

void BuildRuleColon() {
  size_t Len = std::strlen(Settings.Rule);
  bool HasColon = Len > 0 && Settings.Rule[Len - 1] == ':';
  Settings.RuleColon = std::make_unique<char[]>(Len + 2);
  std::memcpy(Settings.RuleColon.get(), Settings.Rule, Len);
  if (!HasColon) Settings.RuleColon[Len++] = ':';
  Settings.RuleColon[Len] = '\0';
  Settings.RuleColonLen = static_cast<int32_t>(Len);
}

}  // namespace

int ReadLine(std::FILE* File, char* Buf, int Len) {
  int Stored = 0;
  bool ReadAny = false;
  while (Stored < Len - 1) {
    int C = std::getc(File);
    if (C == EOF) break;
    if (C == '\r') continue;
    ReadAny = true;
    if (C == '\n') break;
    Buf[Stored++] = static_cast<char>(C);
  }
  Buf[Stored] = '\0';
  // Carriage returns are not there for a text reader, so a read that met
  // only those found nothing.
  if (Stored == 0 && !ReadAny) return -1;
  return Stored;
}

int SearchFile(std::FILE* File, const char* Prefix, int PrefixLen) {
  char Line[BufLen];
  for (;;) {
    int Got = ReadLine(File, Line, BufLen);
    // A comparison of no characters succeeds, even on an empty file.
    if (Got < 0) return PrefixLen == 0;
    if (Got >= PrefixLen && std::memcmp(Line, Prefix, PrefixLen) == 0) return 1;
  }
}

int DirQualifies() {
  // Whether the file could be opened for reading is all that file-exists
  // mode asks, and the host tells that without opening it: some files of the
  // kernel act when they are opened.
  if (Settings.MakeMode == 0) return platform::IsReadableFile(Settings.CheckFile) ? 1 : 0;
  if (!Settings.RuleColon) BuildRuleColon();
  std::FILE* File = platform::OpenTextFile(Settings.CheckFile);
  if (!File) return 0;
  int Matched = SearchFile(File, Settings.RuleColon.get(), Settings.RuleColonLen);
  std::fclose(File);
  return Matched;
}
