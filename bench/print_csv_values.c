/* Floor of the nqxdump --csv case: prints the values of an NQX waterfall with
   printf as the CSV lays them out, one row per point (its x value, then the
   real and imaginary part of each scan's value), cells in the shortest of
   %.6g .. %.9g that reads back (as nqxdump's cells do). The values are the
   file's last scans * points complex values, 4-byte floats stored big-endian,
   scan after scan; x goes from x_start by x_increment.
     print_csv_values <file> <scans> <points> <x_start> <x_increment> */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static float float_at(const unsigned char* at) {
  const uint32_t bits = (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* The shortest %g text of a float that reads back as it. */
static void print_cell(float value) {
  char text[32];
  for (int digits = 6; digits <= 9; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, (double)value);
    if (strtof(text, NULL) == value) break;
  }
  fputs(text, stdout);
}

int main(int argc, char* argv[]) {
  if (argc != 6) {
    fprintf(stderr, "print_csv_values: usage: print_csv_values <file> <scans> <points> <x_start> <x_increment>\n");
    return 2;
  }
  const long scans = atol(argv[2]), points = atol(argv[3]);
  const double x_start = atof(argv[4]), x_increment = atof(argv[5]);
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL || fseek(in, 0, SEEK_END) != 0) return 1;
  const long size = ftell(in);
  const long bytes = scans * points * 8;
  if (size < bytes || fseek(in, 0, SEEK_SET) != 0) return 1;
  unsigned char* file = malloc((size_t)size);
  if (file == NULL || fread(file, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  const unsigned char* y = file + size - bytes;
  for (long i = 0; i < points; ++i) {
    printf("%.17g", x_start + (double)i * x_increment);
    for (long s = 0; s < scans; ++s) {
      const unsigned char* at = y + (s * points + i) * 8;
      putchar(',');
      print_cell(float_at(at));
      putchar(',');
      print_cell(float_at(at + 4));
    }
    putchar('\n');
  }
  free(file);
  return fflush(stdout) == 0 ? 0 : 1;
}
