/* Floor of the conversion cases: what the machine needs at the least to read
   a source and to put the same output files durably in place. It reads the
   source whole, then writes the bytes of each given file into a temporary
   file of the directory, syncs it once, renames it to the file's name there,
   and at the end syncs the directory once (as the converters do, so that the
   names last too).
     durable_write <directory> <source> <file>... */
#include <stdio.h>
#include <stdlib.h>

#include "durable_files.h"

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "durable_write: usage: durable_write <directory> <source> <file>...\n");
    return 2;
  }
  char* buffer = NULL;
  size_t capacity = 0, size = 0;
  if (!read_whole(argv[2], &buffer, &capacity, &size)) {
    perror(argv[2]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    if (!read_whole(argv[i], &buffer, &capacity, &size) || !write_durably(argv[1], argv[i], buffer, size)) {
      perror(argv[i]);
      return 1;
    }
  }
  if (!sync_directory(argv[1])) {
    perror(argv[1]);
    return 1;
  }
  free(buffer);
  return 0;
}
