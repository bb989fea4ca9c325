#include "invocation/start_return.h"

int main(int argc, char* argv[]) { return RambleMain(argc, argv); }
