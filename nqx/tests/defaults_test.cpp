/*
 * Holds the record initialisers to the exact bytes they leave in a file. default_image zeroes a
 * record, runs its initialiser, swaps it to big-endian order and hands back the bytes, which are
 * then compared with a hex dump. Zeroing comes first because the initialisers write their defaults
 * and leave other bytes alone, as the last test shows on records filled with 0x55.
 */
#include "nqx/defaults.h"
#include "nqx/fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "nqx/byte_order.h"
#include "nqx/tests/record_image.h"

using namespace nqx;

namespace {

// Clears, initialises and converts a record to file order, as a writer does.
template <typename Record>
std::vector<unsigned char> default_image(void (*init)(Record*), void (*swap)(Record*)) {
  Record r;
  std::memset(&r, 0, sizeof r);
  init(&r);
  // After the swap r no longer holds usable host numbers; from here on it serves as raw bytes.
  swap(&r);
  return bytes_of(r);
}

TEST(Defaults, FileHeaderDescribesAOneChannelFile) {
  NqxFileHeader h;
  std::memset(&h, 0, sizeof h);
  init_file_header(&h);
  // The offsets follow from the record sizes: a 2-byte tag, the 64-byte file header and 140 bytes
  // of measurement header put the data header at 206. Adding 134, 18 and 192 for the data, vector
  // and one channel header gives 340, 358 and 550.
  EXPECT_EQ(h.data_header_offset, 206);
  EXPECT_EQ(h.vector_header_offset, 340);
  EXPECT_EQ(h.channel_header_offset, 358);
  EXPECT_EQ(h.y_data_offset, 550);
}

// The whole big-endian image of each record straight from its initialiser: one
// comparison catches any field.
TEST(Defaults, ByteImagesInFileOrder) {
  EXPECT_EQ(default_image(init_file_header, swap_file_header),
            bytes_from_hex("000a000000400002ff9d00000000000020000000000000000001000100010000"
                           "00000000000000ce0000015400000166ffffffffffffffffffffffff00000226"));
  // 32768 and 65536 appear twice, as floats at offsets 10 and 14 and as doubles at 102 and 110, so
  // a change to one pair concerns the other.
  EXPECT_EQ(default_image(init_meas_header, swap_meas_header),
            bytes_from_hex("000b0000008cffffffff47000000478000000000040000000000019000000000"
                           "000a000000002000000000000000000000000000000000000000000000000000"
                           "0000000000000000000000000000000000000000000000000000000000000000"
                           "00000000000040e000000000000040f00000000000000000000000000000ff9d"
                           "0000ff9d0000000000000000"));
  EXPECT_EQ(default_image(init_data_header, swap_data_header),
            bytes_from_hex("000c00000086ffffffff4c696e65617220537065637472616c00000000010201"
                           "0200000000004300000000000003000100030001000100000000000100000000"
                           "00010001487a000000000000000040c90fe40000fe0000000002000020000000"
                           "0000000000003f80000000000000000000000000000000000000406000000000"
                           "000000010001"));
  EXPECT_EQ(default_image(init_vector_header, swap_vector_header),
            bytes_from_hex("000d00000012ffffffff0000ffff00000000"));
  EXPECT_EQ(default_image(init_channel_header, swap_channel_header),
            bytes_from_hex("000e000000c0ffffffff20000000000000000000000000000000000000000000"
                           "0000000000000000200000000000000000000000200000000000000000000000"
                           "000100003f8000003f8000003f8000003fc000003f8000000000000000000000"
                           "0000000000000000000056000000000000000000560000000000000000003f80"
                           "00000204fafe000000003f800000497424000000000100003ff0000000000000"
                           "0000000000000000000000000000000000000000000000000000000000000000"));
  EXPECT_EQ(default_image(init_scan_header, swap_scan_header),
            bytes_from_hex("000f00000024000a00090000000372706d000000000000003dd677700000fe00"
                           "00000002"));
}

TEST(Defaults, InitialisersDoNotClear) {
  NqxDataHeader h;
  std::memset(&h, 0x55, sizeof h);
  init_data_header(&h);
  EXPECT_EQ(h.data_label[15], '\0') << "\"Linear Spectral\" fills 15 bytes and its NUL";
  NqxChannelHeader c;
  std::memset(&c, 0x55, sizeof c);
  init_channel_header(&c);
  // The default label is one blank and its NUL, so index 2 is the first byte the initialiser
  // leaves alone.
  EXPECT_EQ(c.channel_label[2], 0x55) << "bytes behind a text default keep what they held";
}

}  // namespace
