// ParseArgs run on a command line in the unit cases, from fresh settings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "invocation/options.h"
#include "invocation/settings.h"

// Parses Args (after the program name) into fresh Settings and Options;
// returns what went to standard error.
inline std::string Parse(std::vector<std::string> Args) {
  Settings = RunSettings{};
  Options = LongOptionSettings{};
  std::vector<char*> Argv{const_cast<char*>("ramble")};
  static std::vector<std::vector<std::string>> Keep;  // argv entries outlive the parse
  Keep.push_back(std::move(Args));
  for (auto& A : Keep.back()) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  ParseArgs(static_cast<int>(Argv.size() - 1), Argv.data());
  return testing::internal::GetCapturedStderr();
}

// A text the settings point to, or "(absent)".
inline std::string Text(const char* P) { return P ? P : "(absent)"; }
