// A command interpreter for the tests. Appends the folder it runs in and the
// command line it got to the file named by RAMBLE_TEST_LOG, as two
// NUL-terminated texts, then runs the command line with /bin/sh.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
  const char* Log = std::getenv("RAMBLE_TEST_LOG");
  char Cwd[PATH_MAX] = "?";
  if (!getcwd(Cwd, sizeof Cwd)) std::strcpy(Cwd, "?");
  const char* Command = argc == 3 && std::strcmp(argv[1], "/c") == 0 ? argv[2] : nullptr;
  if (Log) {
    if (std::FILE* F = std::fopen(Log, "ab")) {
      std::fwrite(Cwd, 1, std::strlen(Cwd) + 1, F);
      const char* Text = Command ? Command : "(bad arguments)";
      std::fwrite(Text, 1, std::strlen(Text) + 1, F);
      std::fclose(F);
    }
  }
  if (!Command) return 2;
  execl("/bin/sh", "sh", "-c", Command, static_cast<char*>(nullptr));
  std::perror("recorder: /bin/sh");
  return 127;
}
