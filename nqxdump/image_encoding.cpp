/*
 * Encodes bytes as base64 text and RGB pixels as a PNG file, with no compression library.
 * png_rgb() puts a filter byte before each row, wraps the rows in a zlib stream of stored blocks
 * and frames the pieces with chunk(), which adds length and CRC. The image data are therefore
 * slightly larger than the pixels.
 */
#include "nqxdump/image_encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace nqxdump {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// CRC-32 (ISO 3309), as PNG chunks carry it.
uint32_t crc32(const unsigned char* bytes, size_t size) {
  // The table is filled on the first call and reused after that; C++ makes this initialisation
  // happen once even with several threads.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Adler-32, the zlib stream's check value.
uint32_t adler32(const std::vector<unsigned char>& bytes) {
  uint32_t a = 1, b = 0;
  for (unsigned char byte : bytes) {
    // Reducing at every byte keeps both sums below 65521, so each fits in its 16 bits of the
    // result. The single byte 0x61 gives a = 98, b = 98 and the value 0x00620062.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, since the CRC covers type and data but not the length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: no compression.
std::vector<unsigned char> stored_zlib(const std::vector<unsigned char>& raw) {
  std::vector<unsigned char> out = {0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still gets a final block of length 0. 70000 bytes
  // become blocks of 65535 and 4465, the second marked last.
  do {
    const size_t length = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<unsigned char>(length));
    out.push_back(static_cast<unsigned char>(length >> 8));
    // A stored block repeats its length with all bits inverted. Both go low byte first, unlike the
    // Adler-32 value at the end.
    out.push_back(static_cast<unsigned char>(~length));
    out.push_back(static_cast<unsigned char>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  put32(out, adler32(raw));
  return out;
}

}  // namespace

std::string base64(const std::vector<unsigned char>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // Missing bytes count as zero bits and their characters become "=". The single byte 0xFF gives
    // indices 63 and 48, hence "/w==".
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    text += kBase64[(group >> 18) & 63];
    text += kBase64[(group >> 12) & 63];
    text += n > 1 ? kBase64[(group >> 6) & 63] : '=';
    text += n > 2 ? kBase64[group & 63] : '=';
  }
  return text;
}

// rgb must hold at least width * height * 3 bytes, rows from top to bottom without padding.
std::vector<unsigned char> png_rgb(int width, int height, const std::vector<unsigned char>& rgb) {
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
  chunk(png, "IHDR", header);
  // Each row: filter type 0 (none), then its pixels.
  std::vector<unsigned char> raw;
  const size_t row = static_cast<size_t>(width) * 3;
  raw.reserve((row + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<ptrdiff_t>(row * y), rgb.begin() + static_cast<ptrdiff_t>(row * (y + 1)));
  }
  chunk(png, "IDAT", stored_zlib(raw));
  chunk(png, "IEND", {});
  return png;
}

}  // namespace nqxdump
