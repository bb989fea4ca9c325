// Micro-benchmarks of the two inner loops: the expansion of a command for one
// folder, and the search of a makefile for a rule.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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

// A makefile of Lines lines whose clean rule is the last one.
void BM_SearchMakefile(benchmark::State& State) {
  std::string File;
  for (int I = 0; I < State.range(0); ++I)
    File += "target" + std::to_string(I) + ": dependency.o other.o\r\n\t$(CC) -o $@ $^\r\n";
  File += "clean:\r\n";
  const char Prefix[] = "clean:";
  for (auto _ : State) {
    std::FILE* F = fmemopen(File.data(), File.size(), "r");
    benchmark::DoNotOptimize(SearchFile(F, Prefix, 6));
    std::fclose(F);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * File.size()));
}
BENCHMARK(BM_SearchMakefile)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
