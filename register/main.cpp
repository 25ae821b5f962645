// 10TONQX: converts a KV 4710D register file into one NQX file per register.
#include "register/converter.h"

int main(int argc, char* argv[]) { return reg::run_command_line(argc, argv); }
