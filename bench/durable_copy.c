/* Floor of the conversion cases: copies each file into a directory as a new
   file (an old one of the name is removed first), written in large blocks
   and synced once before it is closed.
     durable_copy <directory> <file>... */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int copy_into(const char* directory, const char* path) {
  const char* slash = strrchr(path, '/');
  char target[4096];
  if (snprintf(target, sizeof target, "%s/%s", directory, slash ? slash + 1 : path) >= (int)sizeof target) return 0;
  const int in = open(path, O_RDONLY);
  if (in < 0) return 0;
  unlink(target);
  const int out = open(target, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0) {
    close(in);
    return 0;
  }
  static char block[1 << 16];
  int ok = 1;
  ssize_t n;
  while (ok && (n = read(in, block, sizeof block)) > 0) ok = write(out, block, (size_t)n) == n;
  ok = ok && n == 0 && fsync(out) == 0;
  close(in);
  return close(out) == 0 && ok;
}

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "durable_copy: usage: durable_copy <directory> <file>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (!copy_into(argv[1], argv[i])) {
      perror(argv[i]);
      return 1;
    }
  }
  return 0;
}
