/* Runs a program beside its floor in turn, `runs` pairs after one pair of
   warm-up (the order inside a pair alternates), and prints one table row:
   the median times, the median of the pairs' ratios program / floor, the
   target, and the program's peak resident size against that of its usage
   screen.
     pair_runs <runs> <stdout-file> <label> <target> -- <floor...> -- <program...> -- <usage-screen...>
   Every command runs in the current directory with its standard output sent
   to <stdout-file>. Written in C and kept small: a child's peak resident size
   counts the pages it had before exec, so the runner's own stay few. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MAX_RUNS = 1000 };

struct Cost {
  double ms;
  long peak_kib;
};

static const char* stdout_path;

static struct Cost run(char* const argv[]) {
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    perror("pair_runs");
    exit(1);
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  /* The usage screen ends with status 0 like a finished conversion. */
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "pair_runs: %s ended with status %d\n", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    exit(1);
  }
  struct Cost cost;
  cost.ms = (double)(stop.tv_sec - start.tv_sec) * 1e3 + (double)(stop.tv_nsec - start.tv_nsec) / 1e6;
  cost.peak_kib = usage.ru_maxrss;
  return cost;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Splits argv at "--" into the three commands. */
static char** next_command(char** at, char** end, char*** rest) {
  char** start = at;
  while (at < end && strcmp(*at, "--") != 0) ++at;
  if (at == start) return NULL;
  *at = NULL; /* terminates this command's argv (argv[argc] is NULL already) */
  *rest = at < end ? at + 1 : end;
  return start;
}

int main(int argc, char* argv[]) {
  if (argc < 9 || strcmp(argv[5], "--") != 0) {
    fprintf(stderr, "pair_runs: usage: pair_runs <runs> <stdout-file> <label> <target> -- <floor...> -- <program...> -- <usage...>\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  if (runs < 1 || runs > MAX_RUNS) return 2;
  stdout_path = argv[2];
  const char* label = argv[3];
  const char* target = argv[4];
  char** end = argv + argc;
  char** rest = argv + 6;
  char** floor_argv = next_command(rest, end, &rest);
  char** program_argv = next_command(rest, end, &rest);
  char** usage_argv = next_command(rest, end, &rest);
  if (!floor_argv || !program_argv || !usage_argv) return 2;

  static double floor_ms[MAX_RUNS], program_ms[MAX_RUNS], ratios[MAX_RUNS];
  long program_peak = 0, floor_peak = 0, usage_peak = 0;
  run(floor_argv);
  run(program_argv);
  for (int i = 0; i < runs; ++i) {
    struct Cost f, p;
    if (i % 2 == 0) {
      f = run(floor_argv);
      p = run(program_argv);
    } else {
      p = run(program_argv);
      f = run(floor_argv);
    }
    floor_ms[i] = f.ms;
    program_ms[i] = p.ms;
    ratios[i] = p.ms / f.ms;
    if (p.peak_kib > program_peak) program_peak = p.peak_kib;
    if (f.peak_kib > floor_peak) floor_peak = f.peak_kib;
  }
  for (int i = 0; i < 5; ++i) {
    const struct Cost u = run(usage_argv);
    if (u.peak_kib > usage_peak) usage_peak = u.peak_kib;
  }
  const double ratio = median(ratios, runs);
  printf("| %s | %.2f | %.2f | %.2f x | %s | %ld | %ld | %+ld |\n", label, median(floor_ms, runs),
         median(program_ms, runs), ratio, target, program_peak, usage_peak, program_peak - usage_peak);
  return 0;
}
