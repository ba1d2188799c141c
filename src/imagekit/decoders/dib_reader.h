// Reads a device-independent bitmap (the part of a BMP file after its 14-byte file header, and
// the image of a BMP icon entry) into an Image. Shared by the BMP and ICO decoders.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "imagekit/decoders/decoder.h"

namespace karvelo::decode {

struct DibSource {
  ByteView file;        // the whole file, or for OpenDibBands its first bytes (headers and
                        // colour table); offsets below are into the file
  size_t headerOffset;  // where the information header starts
  size_t pixelOffset;   // where the pixel rows start; 0 = right after the colour table
  bool icon = false;    // icon entry: height counts the XOR and AND bitmaps, AND mask follows
};

// Decodes the bitmap. `format` names the decoder in error texts ("bmp", "ico"). Polls
// `control` every few rows and gives up when it says stop.
bool ReadDib(const DibSource& source, Image& image, const char* format, std::string& error,
             const DecodeControl& control);

// Reads the header for band-wise decoding (band_reader.h); fails where ReadDib fails before
// its first pixel, except that pixel rows missing at the end of the file fail the band that
// needs them. Rows are read from `file`, whose first bytes source.file holds. Not for icon
// entries.
std::unique_ptr<BandReader> OpenDibBands(const DibSource& source, ByteSource& file,
                                         BandHeader& header, const char* format,
                                         std::string& error);

// Width, height and bits per pixel of an information header, for choosing among icon entries.
// False when no plausible header is there.
bool PeekDib(ByteView dib, uint32_t& width, uint32_t& height, uint32_t& bpp);

}  // namespace karvelo::decode
