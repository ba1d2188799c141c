/*
 * Encodes raw samples to JPEG in memory and decodes JPEG back to raw samples, both with libjpeg.
 * Each direction keeps libjpeg's order: error manager, create, source or destination, parameters,
 * start, rows, finish, destroy. Both use the default error handler, which ends the process on a
 * fatal error.
 */
#include "support/jpeg_builder.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace karvelo::testing {

Bytes EncodeJpeg(const Bytes& samples, uint32_t width, uint32_t height, const JpegOptions& options) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);  // fixtures are well-formed; libjpeg's default handler exits
  jpeg_create_compress(&c);
  // A null buffer makes libjpeg allocate the output with malloc, growing it as needed; the caller
  // must free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  switch (options.kind) {
    case JpegKind::kGray: c.input_components = 1; c.in_color_space = JCS_GRAYSCALE; break;
    case JpegKind::kRgb: c.input_components = 3; c.in_color_space = JCS_RGB; break;
    case JpegKind::kCmyk:
    case JpegKind::kYcck: c.input_components = 4; c.in_color_space = JCS_CMYK; break;
  }
  jpeg_set_defaults(&c);
  // Has to follow jpeg_set_defaults, which would otherwise choose plain CMYK for CMYK input.
  if (options.kind == JpegKind::kYcck) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&c);
  c.arith_code = options.arithmetic ? TRUE : FALSE;
  c.restart_interval = options.restartInterval;
  jpeg_start_compress(&c, TRUE);
  const size_t stride = size_t{width} * c.input_components;
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Buffer and size are final only after jpeg_finish_compress; the bytes are copied before the
  // free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

JpegReference DecodeJpegReference(const Bytes& jpeg) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), jpeg.size());
  jpeg_read_header(&c, TRUE);
  // Set between header and start: YCCK is converted to CMYK, grey stays one component, and the
  // remaining colour spaces are requested as RGB.
  if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_GRAYSCALE;
  else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) c.out_color_space = JCS_CMYK;
  else c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  JpegReference ref;
  // The output size and component count are filled in by jpeg_start_decompress, so the sample
  // buffer is sized after it.
  ref.width = c.output_width;
  ref.height = c.output_height;
  ref.components = c.output_components;
  ref.adobe = c.saw_Adobe_marker;
  ref.samples.resize(size_t{ref.width} * ref.height * ref.components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = ref.samples.data() + size_t{c.output_scanline} * ref.width * ref.components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return ref;
}

}  // namespace karvelo::testing
