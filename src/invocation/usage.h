#pragma once

// Prints the short usage screen, or the detailed one when Verbose is set, on
// standard error, and ends the process with status 1.
[[noreturn]] void Usage();
