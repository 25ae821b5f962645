// NQX_API marks the public API that the shared library libnqx exports. The
// project is built with hidden symbols, so whatever an installed header
// declares and the library defines out of line carries NQX_API: a class as a
// whole (its members, type information and virtual table), a free function
// by itself. Inline and constexpr functions need none.
#pragma once

#define NQX_API __attribute__((visibility("default")))
