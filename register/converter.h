// The driver of 10TONQX: options, output naming, and the walk that converts
// every entry of a register file.
#pragma once

#include "register/mapping.h"

// Applies the argument of a /P option ("<c>,<p>,<d>") to the settings.
void apply_point_option(ChannelSettings* settings, const char* argument);

// Runs the whole conversion for the command line; returns EXIT_FINISHED, or
// ends through program_exit on a usage screen or an error. Resets every piece
// of run state first, so that it can be called again in one process.
int run_register_converter(int argc, const char* const argv[]);

// Releases what a run holds: frees the entry's arrays, removes an unfinished
// first-scan file, puts back a file whose later scan did not finish, and
// closes the source and then the destination. Called by program_exit.
void release_register_run();
