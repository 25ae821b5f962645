// 270TONQX: converts one KV 48270D trace file into one NQX file.
#include "trace/converter.h"

int main(int argc, char* argv[]) { return trace::run_command_line(argc, argv); }
