// The script and the style sheet of the page that --html writes, built in from
// page.js and page.css beside this header (see embed.cmake).
#pragma once

namespace nqxdump {

extern const char page_script[];  // page.js, NUL-terminated
extern const char page_style[];   // page.css, NUL-terminated

}  // namespace nqxdump
