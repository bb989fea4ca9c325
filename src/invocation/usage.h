#pragma once

#include <cstdio>

// Prints the head, the short or the detailed screen, and the tail on Stream.
void PrintUsage(std::FILE* Stream, bool Detailed);

// Prints the short usage screen, or the detailed one when Verbose is set, on
// standard error, and ends the process with status 1.
[[noreturn]] void Usage();
