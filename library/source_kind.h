// What the converters make of a file, for the programs and modules that pick
// files for them (the archive's walk): a trace file that 270TONQX reads, a
// register file that 10TONQX reads, or neither. The decision is the
// converters' own code, so that every file a converter converts is one that
// is picked.
#pragma once

#include <cstddef>

namespace nqx {

enum class SourceKind { other, trace, registers };

// The kind of the open file `fd`, read from its start (the offset of `fd`
// moves). A trace file is recognised by its file header, a register file by
// its first entry; a file of either kind that is damaged further on is of
// that kind, and fails to convert.
SourceKind source_kind(int fd);

// The same of bytes in memory (the start of a file, or all of it).
SourceKind source_kind_of_bytes(const void* bytes, size_t size);

}  // namespace nqx
