/*
 * Hands the arguments to the platform layer, then makes RambleMain's result the exit status.
 */
#include "invocation/start_return.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  platform::Arguments(argc, argv);
  return RambleMain(argc, argv);
}
