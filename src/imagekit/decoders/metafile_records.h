// What every metafile renderer checks before it draws: the record walk that proves a file is a
// whole metafile (WMF or EMF), what its records may paint, and the canvas the picture may take.
// Renderers differ by system (libwmf on POSIX, the system's own on Windows); the size and the
// bounds of the picture are the same on both.
#pragma once

#include <cstdint>
#include <string>

#include "imagekit/decoders/decoder.h"

namespace karvelo::metafile {

// Pictures are drawn at 96 dots per inch, their longest side at most kMaxSide pixels.
inline constexpr double kDotsPerInch = 96.0;
inline constexpr uint32_t kMaxSide = 8192;

// A Windows metafile, placeable or standard: its headers, and every record inside the file up
// to the end record. The header's largest-record size must fit the file too (libwmf allocates
// it as given).
bool IsWmf(const SourceHead& head);
// An enhanced metafile: its header record with the " EMF" signature, and every record inside
// the file up to the end-of-file record.
bool IsEmf(const SourceHead& head);

// Drawing states saved and not yet restored, at most. Renderers keep every saved state, and
// some walk them all for each new one: deeper nesting is refused before anything is drawn.
inline constexpr uint64_t kMaxSavedStates = 1024;

// The deepest nesting of saved drawing states in a file that IsWmf or IsEmf accepted.
uint64_t SavedStateDepth(ByteView file);

// False with `error` set (naming both figures) when the file nests more saved states than
// kMaxSavedStates.
bool SavedStatesWithinBound(ByteView file, std::string& error);

// Canvases' worth of painting in a file that IsWmf or IsEmf accepted: a record that fills an
// area counts one, any other record (lines, text, state) a 64th.
double PaintWeight(ByteView file);

// The most pixels the picture of `file` may take: the decoder's pixel cap, a canvas in
// proportion to the file's size, the memory budget, and the painting bound (weight × canvas).
double CanvasCap(ByteView file, double weight, const DecodeControl& control);

// Smallest canvas a metafile is scaled down to for the bounds above; below it, it is refused.
inline constexpr double kMinCanvasPixels = 256.0 * 256.0;

// The picture's size after fitting kMaxSide and CanvasCap, from its size at 96 dots per inch;
// false with `error` set when even the smallest canvas would paint too much.
bool FitCanvas(ByteView file, const DecodeControl& control, uint32_t& width, uint32_t& height,
               std::string& error);

}  // namespace karvelo::metafile
