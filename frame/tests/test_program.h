// The frame's tests run as the program "TESTPROG" (see test_program.cpp).
#pragma once

#include "frame/program.h"

using frame::ProgramExit;
