// Bytes for pages and charts that must need nothing else: base64 text, and a
// raster as a PNG file that a chart embeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nqxdump {

// The bytes in base64 (with "=" padding), no line breaks.
std::string base64(const std::vector<unsigned char>& bytes);

// An image of `width` x `height` pixels, `rgb` three bytes a pixel, row by row
// from the top, as the bytes of a PNG file: 8 bits a channel, the rows in
// stored (uncompressed) deflate blocks, so that no compression library is
// needed.
std::vector<unsigned char> png_rgb(int width, int height, const std::vector<unsigned char>& rgb);

}  // namespace nqxdump
