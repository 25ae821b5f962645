// NQX_API marks the public API that the shared library libnqx exports. The
// project is built with hidden symbols, so whatever an installed header
// declares and the library defines out of line carries NQX_API: a class as a
// whole (its members, type information and virtual table), a free function
// by itself. Inline and constexpr functions need none.
#pragma once

// The public headers are C++20 (std::span, designated initializers): a
// program compiled for an older standard is told so first, before anything
// fails further in. Every public header includes this one first.
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "nqx needs C++20: compile with -std=c++20 (or later)"
#endif

#define NQX_API __attribute__((visibility("default")))
