// The cases every host shares, on this one.
#include "cli_support.h"
#include "shared_cases.h"

namespace {

class SharedOnPosix : public CliTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedOnPosix, Behaves) { CheckSharedCase(*this, GetParam(), 'C', 'D', OnHost::Posix); }

INSTANTIATE_TEST_SUITE_P(Cases, SharedOnPosix, ::testing::ValuesIn(SharedCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
