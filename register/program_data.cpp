// What 10TONQX supplies to the command frame: its name, usage screen, banner
// year and revision line.
#include "frame/program.h"

// Plain constant text and one number, with no logic, that give the command frame this program's
// identity. A const at namespace scope is local to its file unless an earlier declaration makes it
// extern.
const char* const program_name = "10TONQX";
const int16_t notice_first_year = 1991;
const char* const revision_line = "10TONQX revision B.00.01";

// The closing nullptr marks the end, so the lines can be walked without a count; new lines go
// before it.
const char* const usage_lines[] = {
    "<sfile> [/U] [/O] [/H] [/A] [/P:<c,p,d>]\n",
    "  <sfile>      Input KV 4710D data file",
    "  /U           Show this usage",
    "  /O           Overwrite <dfile> if it exists",
    "  /H           Print headers to the screen",
    "  /A           Print headers and data to the screen",
    "  /P:<c,p,d>   Set point and direction for a channel",
    "\nConvert data from the KV 4710D source data file and put results in",
    "the destination NQX file.  The destination NQX filename is chosen based",
    "on the register value that was used in the KV 4710D and is of the form",
    "<register number>.DAT.  (for example 1.DAT)",
    "\nWhen setting point and direction (/P), <c> is the channel number (0 or 1),",
    "<p> is the point number and <d> is the direction where:  0 = NONE",
    "\t1 = X\t\t2 = Y\t\t3 = Z",
    "\t4 = Radial\t5 = Theta\t6 = Phi",
    "\t7 = TX\t\t8 = TY\t\t9 = TZ",
    nullptr,
};
