/* The values of the benchmark trace, shared by its generator and by the
   printf floor so that both print the same numbers: a decaying sine with
   mantissas that use every printed digit. Plain C, so that both languages
   include it. */
#ifndef BENCH_SIGNAL_H
#define BENCH_SIGNAL_H

#include <math.h>

static inline double bench_signal(long i) { return 1234.5678 * sin(0.001 * (double)i) * exp(-(double)i / 40000.0) + 0.001; }

#endif
