// The image of a file as the reader holds it: its head in memory (every
// record, up to the y data's prefix), its y values in the file until they are
// asked for, so that opening or checking a file of any size takes memory for
// its headers only. A file whose layout needs more than its head to be
// checked (a record that lies behind the y data's prefix) is held whole.
//
// The head is in the current layout: records of the older revision are
// widened, and the bytes behind the head lie `shift` bytes further on than in
// the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nqx/image.h"
#include "nqx/layout.h"
#include "nqx/source.h"

namespace nqx {

struct HeldImage {
  std::vector<unsigned char> head;  // the file from its start, current layout
  int32_t size = 0;                 // bytes of the whole file, current layout
  int32_t shift = 0;                // behind the head: offset in the image less offset in the file
  bool upgraded = false;            // records of the older revision were widened
  std::shared_ptr<Source> source;   // where the rest lies; null when the head is all of it
  LayoutReport report;              // the layout check of the whole image
  // The head as the file stores it, when its records were widened (the
  // listings show them as stored); empty otherwise.
  std::vector<unsigned char> stored_head;

  // The layout check as the programs show it: `report`, with a remark first
  // when records of the older revision were widened (checked, and their
  // values read, in the current layout).
  LayoutReport report_as_read() const;
  NqxImage view() const { return {head.data(), size, static_cast<int32_t>(head.size())}; }
  // The head as the file stores it (the listings show records so), of the
  // file's own size.
  NqxImage stored_view() const {
    const std::vector<unsigned char>& bytes = upgraded ? stored_head : head;
    return {bytes.data(), size - shift, static_cast<int32_t>(bytes.size())};
  }
  // Copies `length` bytes at `offset` of the image (current layout) into
  // `out`, from the head or from the file. Throws Error as Source::read.
  void read(int64_t offset, void* out, size_t length) const;
  // The whole image; throws Error as Source::read.
  std::vector<unsigned char> whole() const;
  // The `count` elements of NQX format code `format` at `offset` of the
  // image, decoded into host numbers (see element_value); read in pieces,
  // so that they take no memory beyond `out`. Throws Error as read().
  void read_elements(int64_t offset, int16_t format, size_t count, float* out) const;
  void read_elements(int64_t offset, int16_t format, size_t count, double* out) const;
};

// The image a File and its DataSets share (nqx.h declares it).
struct Image : HeldImage {
  std::string name;  // of the file, for the error texts
};

// The file at `path`, checked: held from its head as far as its layout needs
// (a file that is not a regular file is read whole). Throws Error when it
// cannot be read; an unsound file is returned with the problems in `report`.
HeldImage hold_file(const std::filesystem::path& path);

// Bytes already in memory, held whole and checked.
HeldImage hold_bytes(std::vector<unsigned char> bytes);

// Bytes held as they are, neither widened nor checked: for readers of an
// image whose check is made elsewhere (the tests, the fuzz targets).
HeldImage held_as_is(std::span<const unsigned char> bytes);

}  // namespace nqx
