// The writer on every input that the reader accepts: the file saved unedited
// is the file read (in the current layout), it is sound and reads back with
// the same records and values; saved through a file name (a file in memory)
// it gives the same bytes; an edited channel point changes only the bytes of
// that field.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <complex>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nqx/nqx.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <typename Record>
bool same(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Record>
bool same_lists(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// Doubles compared by their bits, so that not-a-number values compare.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

// Every value of every vector, as bits.
Bytes values_of(const nqx::DataSet& set) {
  Bytes bits;
  if (set.points() * set.values_per_point() <= 0) return bits;
  for (int s = 0; s < set.scans(); ++s) {
    for (int r = 0; r < set.rows(); ++r) {
      for (int c = 0; c < set.columns(); ++c) {
        std::vector<float> y(set.values() * (set.is_complex() ? 2 : 1));
        if (set.is_complex()) {
          set.y_complex_into(s, r, c, std::span(reinterpret_cast<std::complex<float>*>(y.data()), set.values()));
        } else {
          set.y_into(s, r, c, y);
        }
        const auto* b = reinterpret_cast<const unsigned char*>(y.data());
        bits.insert(bits.end(), b, b + 4 * y.size());
      }
    }
  }
  return bits;
}

bool reads_the_same(const nqx::File& a, const nqx::File& b) {
  if (!same(a.file_header(), b.file_header()) || !same(a.measurement(), b.measurement()) ||
      !same_lists(a.vectors(), b.vectors()) || !same_lists(a.channels(), b.channels()) ||
      a.scan_header().has_value() != b.scan_header().has_value() || !same_bits(a.scan_values(), b.scan_values()) ||
      a.data().size() != b.data().size()) {
    return false;
  }
  if (a.scan_header() && !same(*a.scan_header(), *b.scan_header())) return false;
  for (size_t d = 0; d < a.data().size(); ++d) {
    const nqx::DataSet& x = a.data()[d];
    const nqx::DataSet& y = b.data()[d];
    if (!same(x.header(), y.header()) || x.scans() != y.scans() || values_of(x) != values_of(y)) return false;
    for (int r = 0; r < x.rows(); ++r) {
      for (int c = 0; c < x.columns(); ++c) {
        if (!same_bits(x.x(r, c), y.x(r, c))) return false;
      }
    }
  }
  return true;
}

// The file saved through a name: a file in memory, written through its descriptor.
Bytes saved_through_a_name(const nqx::File& file) {
  const int fd = memfd_create("saved", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  file.save("/proc/self/fd/" + std::to_string(fd), true);
  const off_t size = lseek(fd, 0, SEEK_END);
  Bytes bytes(static_cast<size_t>(size));
  if (size < 0 || pread(fd, bytes.data(), bytes.size(), 0) != size) __builtin_trap();
  close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 22) return 0;
  std::optional<nqx::File> read;
  try {
    read = nqx::File::from_bytes(std::span(data, size), "input");
  } catch (const nqx::Error&) {
    return 0;  // the reader refuses it: nothing to save
  }
  nqx::File& file = *read;
  const Bytes bytes = file.bytes();
  const Bytes saved = file.saved_bytes();  // a file read is sound: saving it throws nothing
  if (saved != bytes) __builtin_trap();
  if (!file.upgraded() && !std::equal(saved.begin(), saved.end(), data, data + size)) __builtin_trap();
  if (!nqx::check(std::span<const unsigned char>(saved)).empty()) __builtin_trap();
  if (!reads_the_same(file, nqx::File::from_bytes(saved))) __builtin_trap();
  if (saved_through_a_name(file) != saved) __builtin_trap();

  if (file.channels().empty()) return 0;
  nqx::NqxChannelHeader& channel = file.channels()[0];
  channel.point_number = static_cast<int16_t>(channel.point_number ^ 0x0101);
  const Bytes edited = file.saved_bytes();  // a point number cannot make a file unsound
  if (edited.size() != saved.size()) __builtin_trap();
  size_t changed = 0;
  for (size_t i = 0; i < saved.size(); ++i) changed += edited[i] != saved[i];
  if (changed != 2) __builtin_trap();
  if (nqx::File::from_bytes(edited).channels()[0].point_number != channel.point_number) __builtin_trap();
  return 0;
}
