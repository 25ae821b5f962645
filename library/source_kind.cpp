#include "library/source_kind.h"

#include <unistd.h>

#include <cstdio>

#include "register/reader.h"
#include "trace/reader.h"

namespace nqx {

namespace {

// The kind of the file that `stream` reads; closes the stream.
SourceKind kind_of_stream(FILE* stream) {
  if (stream == nullptr) return SourceKind::other;
  SourceKind kind = SourceKind::other;
  if (trace::reads_as_trace(stream)) {
    kind = SourceKind::trace;
  } else if (std::fseek(stream, 0, SEEK_SET) == 0 && reg::reads_as_registers(stream)) {
    kind = SourceKind::registers;
  }
  std::fclose(stream);
  return kind;
}

}  // namespace

SourceKind source_kind(int fd) {
  const int own = dup(fd);
  if (own < 0) return SourceKind::other;
  FILE* stream = fdopen(own, "rb");
  if (stream == nullptr) close(own);
  return kind_of_stream(stream);
}

SourceKind source_kind_of_bytes(const void* bytes, size_t size) {
  if (size == 0) return SourceKind::other;  // fmemopen takes no empty buffer
  return kind_of_stream(fmemopen(const_cast<void*>(bytes), size, "rb"));
}

}  // namespace nqx
