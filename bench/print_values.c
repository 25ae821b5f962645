/* Floor of the listing case: prints `count` values of the benchmark signal,
   as floats, one per line with printf("\t%14.6e\n").
     print_values <count> */
#include <stdio.h>
#include <stdlib.h>

#include "bench_signal.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fprintf(stderr, "print_values: usage: print_values <count>\n");
    return 2;
  }
  const long count = atol(argv[1]);
  for (long i = 0; i < count; ++i) printf("\t%14.6e\n", (double)(float)bench_signal(i));
  return fflush(stdout) == 0 ? 0 : 1;
}
