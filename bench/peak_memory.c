/* Runs a command and prints its peak resident size in KiB and its exit
 * status, optionally within an address space limit (as ulimit -v), with its
 * standard output sent to /dev/null.
 *   peak_memory [-v KIB] -- COMMAND ARGS...
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  long limit_kib = -1;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-v") == 0) {
    limit_kib = atol(argv[2]);
    first = 3;
  }
  if (first < argc && strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    fprintf(stderr, "usage: peak_memory [-v KIB] -- COMMAND ARGS...\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (limit_kib >= 0) {
      const struct rlimit limit = {(rlim_t)limit_kib * 1024, (rlim_t)limit_kib * 1024};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 1;
  printf("%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
