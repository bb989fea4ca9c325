// A command interpreter for the tests. Appends the folder it runs in and the
// command line it got to the file named by RAMBLE_TEST_LOG, as two
// NUL-terminated texts, then runs the command line with /bin/sh.
//
// With RAMBLE_TEST_PAUSE_AT=N, the run that writes the Nth record waits,
// after its command: it makes the file named by the log's name and
// ".paused", then waits until the one named by the log's name and ".go"
// exists. The test changes the tree meanwhile (see shared_cases.h).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void PauseIfAsked(const char* Log) {
  const char* At = std::getenv("RAMBLE_TEST_PAUSE_AT");
  if (!Log || !At) return;
  std::ifstream In(Log, std::ios::binary);
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (std::count(Text.begin(), Text.end(), '\0') / 2 != std::atol(At)) return;
  std::string Paused = std::string(Log) + ".paused";
  if (std::FILE* F = std::fopen(Paused.c_str(), "w")) std::fclose(F);
  std::string Go = std::string(Log) + ".go";
  for (int Waited = 0; Waited < 6000 && access(Go.c_str(), F_OK) != 0; ++Waited) usleep(10000);
}

}  // namespace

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
  if (!std::getenv("RAMBLE_TEST_PAUSE_AT")) {
    execl("/bin/sh", "sh", "-c", Command, static_cast<char*>(nullptr));
    std::perror("recorder: /bin/sh");
    return 127;
  }
  pid_t Shell = fork();
  if (Shell == 0) {
    execl("/bin/sh", "sh", "-c", Command, static_cast<char*>(nullptr));
    std::perror("recorder: /bin/sh");
    _exit(127);
  }
  int Status = 0;
  if (Shell < 0 || waitpid(Shell, &Status, 0) < 0) return 127;
  PauseIfAsked(Log);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}
