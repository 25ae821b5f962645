/* Floor of the nqxdump --values case: prints the y values of an NQX file
   with printf, one line per point as nqxdump lists them (the point's number,
   its x value, its y values) under a title line per scan. The values are the
   file's last scans * points * values 4-byte floats, stored big-endian; x
   goes from x_start by x_increment.
     print_y_values <file> <scans> <points> <values per point> <x_start> <x_increment> */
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

int main(int argc, char* argv[]) {
  if (argc != 7) {
    fprintf(stderr, "print_y_values: usage: print_y_values <file> <scans> <points> <values per point> <x_start> <x_increment>\n");
    return 2;
  }
  const long scans = atol(argv[2]), points = atol(argv[3]), width = atol(argv[4]);
  const double x_start = atof(argv[5]), x_increment = atof(argv[6]);
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL || fseek(in, 0, SEEK_END) != 0) return 1;
  const long size = ftell(in);
  const long bytes = scans * points * width * 4;
  if (size < bytes || fseek(in, 0, SEEK_SET) != 0) return 1;
  unsigned char* file = malloc((size_t)size);
  if (file == NULL || fread(file, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  const unsigned char* y = file + size - bytes;
  for (long s = 0; s < scans; ++s) {
    printf("\nValues of data header 0, row 0, column 0, scan %ld\n", s);
    for (long i = 0; i < points; ++i) {
      printf("\t%6ld %14.6e", i, x_start + (double)i * x_increment);
      for (long v = 0; v < width; ++v, y += 4) printf(" %14.6e", (double)float_at(y));
      putchar('\n');
    }
  }
  free(file);
  return fflush(stdout) == 0 ? 0 : 1;
}
