// The host's command interpreter: what its result is for each way it ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

class System : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("COMSPEC"); }
};

TEST_F(System, ResultIsTheInterpretersExitCode) {
  unsetenv("COMSPEC");
  EXPECT_EQ(platform::System("exit 0"), 0);
  EXPECT_EQ(platform::System("exit 3"), 3);
  EXPECT_EQ(platform::System("exit 255"), 255);
  // ended by a signal, not by an exit of its own
  EXPECT_EQ(platform::System("kill -9 $$"), 99);
  // a line that begins with a dash is a command, not the shell's options
  EXPECT_EQ(platform::System("-x 2>/dev/null; exit 4"), 4);
}

TEST_F(System, AnInterpreterThatCannotStartGivesMinusOne) {
  // an absolute COMSPEC naming a file that is not a program
  char Name[] = "/tmp/ramble-not-a-program-XXXXXX";
  int Fd = mkstemp(Name);
  ASSERT_GE(Fd, 0);
  close(Fd);
  setenv("COMSPEC", Name, 1);
  EXPECT_EQ(platform::System("exit 0"), -1);
  unlink(Name);
}

TEST_F(System, TheChildGetsTheEnvironmentAsItIsNow) {
  unsetenv("COMSPEC");
  setenv("RAMBLE_SYSTEM_TEST", "passed on", 1);
  EXPECT_EQ(platform::System("test \"$RAMBLE_SYSTEM_TEST\" = 'passed on'"), 0);
  unsetenv("RAMBLE_SYSTEM_TEST");
  EXPECT_EQ(platform::System("test -z \"$RAMBLE_SYSTEM_TEST\""), 0);
}

}  // namespace
