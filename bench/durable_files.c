/* The durable writes of the conversion floors (durable_files.h). */
#include "durable_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 1 << 16 };

int read_whole(const char* path, char** buffer, size_t* capacity, size_t* size) {
  const int in = open(path, O_RDONLY);
  if (in < 0) return 0;
  *size = 0;
  for (;;) {
    if (*capacity - *size < BLOCK) {
      *capacity = 2 * *capacity + BLOCK;
      char* grown = realloc(*buffer, *capacity);
      if (grown == NULL) break;
      *buffer = grown;
    }
    const ssize_t n = read(in, *buffer + *size, *capacity - *size);
    if (n <= 0) {
      close(in);
      return n == 0;
    }
    *size += (size_t)n;
  }
  close(in);
  return 0;
}

int write_durably(const char* directory, const char* path, const char* bytes, size_t size) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  char target[4096], temporary[4096];
  if (snprintf(target, sizeof target, "%s/%s", directory, name) >= (int)sizeof target) return 0;
  if (snprintf(temporary, sizeof temporary, "%s/.%s.tmp", directory, name) >= (int)sizeof temporary) return 0;
  const int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 0;
  int ok = 1;
  for (size_t at = 0; ok && at < size;) {
    const ssize_t n = write(out, bytes + at, size - at);
    ok = n > 0;
    if (ok) at += (size_t)n;
  }
  ok = ok && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  return ok && rename(temporary, target) == 0;
}

int sync_directory(const char* directory) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return 0;
  const int ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

