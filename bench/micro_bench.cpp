// Micro-benchmarks of the two inner loops: the expansion of a command for one
// folder, and the search of a makefile for a rule.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "command/dir_qualifies.h"
#include "command/expand.h"
#include "invocation/settings.h"

namespace {

void Configure(const char* Command) {
  Settings = RunSettings{};
  std::strcpy(Settings.Command, Command);
  std::strcpy(Settings.InitDir, "C:\\work");
  Settings.CheckFile = "Makefile";
  Settings.Rule = "clean";
}

void BM_ExpandPlain(benchmark::State& State) {
  Configure("make -C sub clean all");
  char OutBuf[BufLen];
  for (auto _ : State) {
    ExpandSpecialArgs("C:\\work\\project\\src\\lib", OutBuf);
    benchmark::DoNotOptimize(OutBuf);
  }
}
BENCHMARK(BM_ExpandPlain);

void BM_ExpandEveryCode(benchmark::State& State) {
  Configure("cp %d%p\\%m %i\\backup\\%r\\%p 100%%");
  Settings.SegNum = 2;
  Settings.SegStr = "mirror";
  char OutBuf[BufLen];
  for (auto _ : State) {
    ExpandSpecialArgs("C:\\work\\project\\src\\lib", OutBuf);
    benchmark::DoNotOptimize(OutBuf);
  }
}
BENCHMARK(BM_ExpandEveryCode);

// A makefile of pairs of lines up to about Bytes bytes, whose clean rule is
// the last line.
std::string Makefile(int64_t Bytes) {
  std::string File;
  for (int I = 0; static_cast<int64_t>(File.size()) + 8 < Bytes; ++I)
    File += "target" + std::to_string(I) + ": dependency.o other.o\r\n\t$(CC) -o $@ $^\r\n";
  File.resize(static_cast<size_t>(Bytes - 8), '\n');
  File += "clean:\r\n";
  return File;
}

// The search alone, of a stream on the makefile in memory.
void BM_SearchMakefile(benchmark::State& State) {
  std::string File = Makefile(State.range(0));
  const char Prefix[] = "clean:";
  for (auto _ : State) {
    std::FILE* F = fmemopen(File.data(), File.size(), "r");
    benchmark::DoNotOptimize(SearchFile(F, Prefix, 6));
    std::fclose(F);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * File.size()));
}
BENCHMARK(BM_SearchMakefile)->Arg(1000)->Arg(10 << 20);

// The whole test of a folder: the makefile, in the page cache, opened and
// read through the host as a walk does.
void BM_DirQualifies(benchmark::State& State) {
  char Dir[] = "/tmp/ramble-bench-XXXXXX";
  if (!mkdtemp(Dir)) {
    State.SkipWithError("no folder for the makefile");
    return;
  }
  std::string Path = std::string(Dir) + "/Makefile";
  std::string File = Makefile(State.range(0));
  std::ofstream(Path, std::ios::binary) << File;
  Configure("true");
  Settings.MakeMode = 1;
  Settings.CheckState = 3;
  Settings.CheckFile = Path.c_str();
  for (auto _ : State) benchmark::DoNotOptimize(DirQualifies());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * File.size()));
  unlink(Path.c_str());
  rmdir(Dir);
}
BENCHMARK(BM_DirQualifies)->Arg(1000)->Arg(10 << 20);

}  // namespace

BENCHMARK_MAIN();
