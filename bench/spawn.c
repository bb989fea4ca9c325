/* spawn N: starts "/bin/sh -c -- true" N times, one after another, as
 * cheaply as a program can (vfork and execve, nothing else): the least a
 * command in every one of N folders can take. */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  long Count = argc > 1 ? atol(argv[1]) : 0;
  char* Shell[] = {"sh", "-c", "--", "true", NULL};
  for (long I = 0; I < Count; ++I) {
    pid_t Child = vfork();
    if (Child == 0) {
      execve("/bin/sh", Shell, environ);
      _exit(127);
    }
    int Status;
    if (Child < 0 || waitpid(Child, &Status, 0) < 0) return 1;
  }
  return 0;
}
