// Windows metafiles, WMF (placeable or standard) and EMF, drawn by the system's graphics
// interface into a 24-bit DIB section at 96 dots per inch, over white. A WMF is handed to the
// system as an enhanced metafile (SetWinMetaFileBits), so both kinds are played the same way,
// one record at a time, polling for a stop between records.
//
// The picture's size: a placeable WMF's bounding box in its own units per inch; an EMF's
// frame (hundredths of a millimetre); a standard WMF carries no size, so its first window
// extent is taken as pixels (and the system frames one that sets none). The bounds on the
// canvas are those of every metafile renderer (metafile_records.h).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/metafile_records.h"

namespace karvelo {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr double kHundredthsOfMmPerInch = 2540.0;

struct EmfDelete {
  using pointer = HENHMETAFILE;
  void operator()(HENHMETAFILE emf) const { DeleteEnhMetaFile(emf); }
};
using EmfPtr = std::unique_ptr<HENHMETAFILE, EmfDelete>;

struct DcDelete {
  using pointer = HDC;
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using DcPtr = std::unique_ptr<HDC, DcDelete>;

struct ObjectDelete {
  using pointer = HGDIOBJ;
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using ObjectPtr = std::unique_ptr<HGDIOBJ, ObjectDelete>;

// Keeps `object` selected into `dc` for the guard's life.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(dc_, old_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

bool TestMetafile(const SourceHead& head) {
  return metafile::IsWmf(head) || metafile::IsEmf(head);
}

// The first SetWindowExt of a standard WMF, or false when it sets none.
bool FirstWindowExtent(ByteView file, double& wide, double& high) {
  constexpr size_t kStandardHeaderSize = 18;
  constexpr uint16_t kSetWindowExt = 0x020C;
  for (size_t pos = kStandardHeaderSize; file.size() - pos >= 6;) {
    const uint64_t words = decode::Le32(file.data() + pos);
    const uint16_t function = decode::Le16(file.data() + pos + 4);
    if (function == 0 || words < 3) return false;
    if (function == kSetWindowExt && words >= 5) {
      high = std::abs(static_cast<int16_t>(decode::Le16(file.data() + pos + 6)));
      wide = std::abs(static_cast<int16_t>(decode::Le16(file.data() + pos + 8)));
      return wide > 0 && high > 0;
    }
    pos += static_cast<size_t>(std::min<uint64_t>(words * 2, file.size() - pos));
  }
  return false;
}

// A metafile picture that stretches the metafile's window onto `wide` × `high` units of
// `unitsPerInch`, in hundredths of a millimetre.
METAFILEPICT PictureOf(double wide, double high, double unitsPerInch) {
  METAFILEPICT picture{};
  picture.mm = MM_ANISOTROPIC;
  picture.xExt = static_cast<LONG>(wide * kHundredthsOfMmPerInch / unitsPerInch);
  picture.yExt = static_cast<LONG>(high * kHundredthsOfMmPerInch / unitsPerInch);
  return picture;
}

uint32_t Pixels(double extent, double unitsPerInch) {
  const double pixels = extent * metafile::kDotsPerInch / unitsPerInch;
  return pixels < 1.0 ? 0u : pixels > 1e9 ? 1000000000u : static_cast<uint32_t>(pixels);
}

// The picture as an enhanced metafile, and its size at 96 dots per inch (0 × 0 when the
// system cannot frame it).
EmfPtr OpenEnhanced(ByteView file, uint32_t& width, uint32_t& height) {
  EmfPtr emf;
  if (metafile::IsEmf(file)) {
    emf.reset(SetEnhMetaFileBits(static_cast<UINT>(file.size()), file.data()));
  } else if (decode::Le32(file.data()) == kPlaceableKey) {
    const auto left = static_cast<int16_t>(decode::Le16(file.data() + 6));
    const auto top = static_cast<int16_t>(decode::Le16(file.data() + 8));
    const auto right = static_cast<int16_t>(decode::Le16(file.data() + 10));
    const auto bottom = static_cast<int16_t>(decode::Le16(file.data() + 12));
    const double inch = decode::Le16(file.data() + 14);
    const double wide = std::abs(right - left), high = std::abs(bottom - top);
    const METAFILEPICT picture = PictureOf(wide, high, inch);
    emf.reset(SetWinMetaFileBits(static_cast<UINT>(file.size() - kPlaceableSize),
                                 file.data() + kPlaceableSize, nullptr, &picture));
    width = Pixels(wide, inch);
    height = Pixels(high, inch);
    return emf;
  } else if (double wide = 0, high = 0; FirstWindowExtent(file, wide, high)) {
    const METAFILEPICT picture = PictureOf(wide, high, metafile::kDotsPerInch);
    emf.reset(SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, &picture));
    width = Pixels(wide, metafile::kDotsPerInch);
    height = Pixels(high, metafile::kDotsPerInch);
    return emf;
  } else {
    emf.reset(SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, nullptr));
  }
  if (!emf) return emf;
  ENHMETAHEADER header{};
  if (GetEnhMetaFileHeader(emf.get(), sizeof header, &header) == 0) return EmfPtr();
  width = Pixels(header.rclFrame.right - header.rclFrame.left, kHundredthsOfMmPerInch);
  height = Pixels(header.rclFrame.bottom - header.rclFrame.top, kHundredthsOfMmPerInch);
  return emf;
}

// Plays one record; a stop asked for ends the walk (the system then returns 0).
int CALLBACK PlayRecord(HDC dc, HANDLETABLE* handles, const ENHMETARECORD* record, int count,
                        LPARAM context) {
  const auto* control = reinterpret_cast<const DecodeControl*>(context);
  if (control->StopRequested()) return 0;
  // A record the system cannot play is skipped, as a viewer would.
  PlayEnhMetaFileRecord(dc, handles, record, static_cast<UINT>(count));
  return 1;
}

bool LoadMetafile(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  const bool emfFile = metafile::IsEmf(file);
  const char* format = emfFile ? "emf" : "wmf";
  if (!emfFile && !metafile::IsWmf(file)) {
    error = "wmf: not a windows metafile";
    return false;
  }
  if (!metafile::SavedStatesWithinBound(file, error)) {
    error = std::string(format) + ": " + error;
    return false;
  }
  uint32_t width = 0, height = 0;
  const EmfPtr emf = OpenEnhanced(file, width, height);
  if (!emf) {
    error = std::string(format) + ": the system cannot read the metafile";
    return false;
  }
  if (width == 0 || height == 0) {
    error = std::string(format) + ": the metafile has no size";
    return false;
  }
  if (!metafile::FitCanvas(file, control, width, height, error)) {
    error = std::string(format) + ": " + error;
    return false;
  }
  if (!decode::WithinBudget(control, decode::WholeBytes(width, height, 24, false,
                                                        decode::BitmapBytes(width, height, 24)),
                            format, error)) {
    return false;
  }

  // A bottom-up DIB: its rows are stored as the image stores them, bottom row first.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const DcPtr dc(CreateCompatibleDC(nullptr));
  void* bits = nullptr;
  const ObjectPtr canvas(
      dc ? CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr);
  if (!canvas || bits == nullptr) {
    error = std::string(format) + ": out of memory for a canvas of " + std::to_string(width) +
            " x " + std::to_string(height) + " pixels";
    return false;
  }
  {
    const Selection selected(dc.get(), canvas.get());
    PatBlt(dc.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), WHITENESS);
    const RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    EnumEnhMetaFile(dc.get(), emf.get(), PlayRecord, const_cast<DecodeControl*>(&control),
                    &frame);
    GdiFlush();
  }
  if (control.Stopped()) {
    error = kStoppedText;
    return false;
  }
  Image drawn;
  if (decode::CreateImage(drawn, width, height, 24, error) == nullptr) return false;
  const size_t stride = drawn.RowBytes();
  const auto* from = static_cast<const uint8_t*>(bits);
  for (uint32_t row = 0; row < height; ++row) {
    std::memcpy(drawn.GetBits(row), from + row * stride, size_t{width} * 3);
  }
  image = std::move(drawn);
  return true;
}

}  // namespace

const Decoder kWmfDecoder = {"wmf", TestMetafile, decode::Reported<LoadMetafile>};

}  // namespace karvelo
