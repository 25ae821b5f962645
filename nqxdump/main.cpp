// nqxdump: lists, checks, exports and plots NQX files.
#include "nqxdump/dump.h"

int main(int argc, char* argv[]) { return nqxdump::run_dump(argc, argv); }
