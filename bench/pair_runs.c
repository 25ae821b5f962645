/* Runs a program beside its floor in turn, `runs` pairs after one pair of
   warm-up (the order inside a pair alternates), and prints one table row:
   the median times, the median of the pairs' ratios program / floor, the
   target and whether the ratio meets it. With --spread the row has two more
   cells: the quartiles of the pairs' ratios, and the median ratio of the
   processor time (user + system) of the pairs, which a wait for the disk
   does not move. With --peak it prints the largest peak resident size (KiB)
   of three runs of a program instead.
     pair_runs [--spread] <runs> <stdout-file> <case> <floor> <target> -- <floor...> -- <program...>
     pair_runs --peak <stdout-file> -- <program...>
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
  double cpu_ms;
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
  cost.cpu_ms = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  cost.peak_kib = usage.ru_maxrss;
  return cost;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* The value at fraction `at` (0 to 1) of the values in order, between two
   neighbours where it falls between them. */
static double quantile(double* values, int count, double at) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  const double place = at * (count - 1);
  const int below = (int)place;
  if (below + 1 >= count) return values[count - 1];
  return values[below] + (place - below) * (values[below + 1] - values[below]);
}

static double median(double* values, int count) { return quantile(values, count, 0.5); }

/* Splits argv at "--" into the three commands. */
static char** next_command(char** at, char** end, char*** rest) {
  char** start = at;
  while (at < end && strcmp(*at, "--") != 0) ++at;
  if (at == start) return NULL;
  *at = NULL; /* terminates this command's argv (argv[argc] is NULL already) */
  *rest = at < end ? at + 1 : end;
  return start;
}

/* The largest peak resident size of `count` runs of a command. */
static long peak_of(char* const argv[], int count) {
  long peak = 0;
  for (int i = 0; i < count; ++i) {
    const struct Cost c = run(argv);
    if (c.peak_kib > peak) peak = c.peak_kib;
  }
  return peak;
}

int main(int argc, char* argv[]) {
  if (argc >= 5 && strcmp(argv[1], "--peak") == 0 && strcmp(argv[3], "--") == 0) {
    stdout_path = argv[2];
    printf("%ld\n", peak_of(argv + 4, 3));
    return 0;
  }
  const int spread = argc > 1 && strcmp(argv[1], "--spread") == 0;
  if (spread) {
    --argc;
    ++argv;
  }
  if (argc < 10 || strcmp(argv[6], "--") != 0) {
    fprintf(stderr, "pair_runs: usage: pair_runs [--spread] <runs> <stdout-file> <case> <floor> <target> -- <floor...> -- <program...>\n"
                    "       pair_runs --peak <stdout-file> -- <program...>\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  if (runs < 1 || runs > MAX_RUNS) return 2;
  stdout_path = argv[2];
  const char* label = argv[3];
  const char* floor_label = argv[4];
  const double target = atof(argv[5]);
  char** end = argv + argc;
  char** rest = argv + 7;
  char** floor_argv = next_command(rest, end, &rest);
  char** program_argv = next_command(rest, end, &rest);
  if (!floor_argv || !program_argv) return 2;

  static double floor_ms[MAX_RUNS], program_ms[MAX_RUNS], ratios[MAX_RUNS], cpu_ratios[MAX_RUNS];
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
    cpu_ratios[i] = f.cpu_ms > 0 ? p.cpu_ms / f.cpu_ms : 1;
  }
  const double ratio = median(ratios, runs);
  printf("| %s | %s | %.2f | %.2f | %.2f x | %.1f x | %s |", label, floor_label, median(floor_ms, runs),
         median(program_ms, runs), ratio, target, ratio <= target ? "yes" : "no");
  if (spread) {
    printf(" %.2f to %.2f | %.2f x |", quantile(ratios, runs, 0.25), quantile(ratios, runs, 0.75),
           median(cpu_ratios, runs));
  }
  printf("\n");
  return 0;
}
