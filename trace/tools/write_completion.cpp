// Writes 270TONQX's bash completion script, made from its option table:
//   write_completion FILE COMMAND...   (the names the program is run by)
#include "frame/completion.h"
#include "trace/converter.h"

int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  return frame::write_completion_script(frame::converter_completion(trace::option_table, {argv + 2, argv + argc}),
                                        argv[1]);
}
