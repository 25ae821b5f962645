// Writes nqxdump's bash completion script, made from its option table:
//   write_completion FILE COMMAND...   (the names the program is run by)
#include "frame/completion.h"
#include "nqxdump/options.h"

int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  return frame::write_completion_script(nqxdump::dump_completion({argv + 2, argv + argc}), argv[1]);
}
