// One entry of the decoder registry. Each format is the same trio: a cheap content test that
// never allocates, a loader that builds the image with Image::Create, and (for formats whose
// layout allows it) an opener of band-wise decoding.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fsutil/error.h"

namespace karvelo {

class Image;
class BandReader;
class ByteSource;
struct BandHeader;

using ByteView = std::span<const uint8_t>;

// What a content test sees: the first bytes of a file (all of it, or a prefix) and the
// file's size. Made from whole bytes, it is the whole file.
struct SourceHead {
  template <class Bytes>
    requires std::convertible_to<const Bytes&, ByteView>
  SourceHead(const Bytes& whole) : bytes(ByteView(whole)), fileSize(bytes.size()) {}
  SourceHead(ByteView prefix, uint64_t size) : bytes(prefix), fileSize(size) {}
  ByteView bytes;
  uint64_t fileSize;
};

// The detail of a decode given up because a stop was asked for (ErrorCode::kStopped).
inline constexpr const char* kStoppedText = "stopped";

// What a decode consults as it works: whether to give up because a stop was asked for. Loaders
// poll StopRequested at bounded intervals of work (a row or a few, a strip or tile, a GIF line,
// a metafile record, libjpeg's progress calls) and, once it says stop, give up at once.
// A poll is a relaxed load. It also carries the memory budget: the most a picture decoded
// whole may take (its bitmap, alpha plane and the decoder's working buffers), checked before
// anything is allocated for it. One control serves one decode at a time, on one thread.
class DecodeControl {
 public:
  // 512 MiB: with the bands in flight beside it, no file makes a run hold 1 GiB.
  static constexpr uint64_t kDefaultMemoryBudget = uint64_t{512} << 20;

  DecodeControl() = default;
  // `stop` (null = never) outlives the decode; another thread may set it at any time.
  explicit DecodeControl(const std::atomic<bool>* stop,
                         uint64_t memoryBudget = kDefaultMemoryBudget)
      : stop_(stop), memoryBudget_(memoryBudget) {}

  // Bytes a picture decoded whole may take.
  uint64_t MemoryBudget() const { return memoryBudget_; }

  // True once the flag has been seen set; it then stays true.
  bool StopRequested() const {
    ++polls_;
    if (!stopped_) {
      stopped_ =
          (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) || polls_ == stopAtPoll_;
    }
    return stopped_;
  }
  // Whether a poll has said stop.
  bool Stopped() const { return stopped_; }
  // Polls so far.
  uint64_t Polls() const { return polls_; }
  // For tests: poll number `poll` (counted from 1) says stop as if the flag had just been set.
  void StopAtPoll(uint64_t poll) { stopAtPoll_ = poll; }

 private:
  const std::atomic<bool>* stop_ = nullptr;
  uint64_t memoryBudget_ = kDefaultMemoryBudget;
  uint64_t stopAtPoll_ = 0;
  mutable uint64_t polls_ = 0;
  mutable bool stopped_ = false;
};

// How every decoder reports: a failure is an Error whose detail is a short lower-case cause
// naming the format ("bmp: truncated pixel data"), worded once where the codec fails, with
//   kFormat   the content is not what the format allows, or ends early;
//   kLimit    the picture asks for more than the memory budget or the dimension limits allow;
//   kSystem   a read of the source failed (the loader does not know the path: its caller adds
//             it);
//   kStopped  the control said stop (detail kStoppedText; control.Stopped() is then true).
struct Decoder {
  const char* name;
  // True when the file looks like this format. Reads only what it needs of the head; a test
  // that accepts a prefix of a file accepts the whole file, and a test that needs more than
  // the prefix holds says no (a source is then decoded whole, where every test sees all).
  bool (*test)(const SourceHead& head);
  // Decodes the whole file into `image`; gives up as soon as `control` says stop.
  Result<void> (*load)(ByteView file, Image& image, const DecodeControl& control);
  // Band-wise decoding (band_reader.h), or nullptr for formats only decoded whole. Reads the
  // header from `source`, which outlives the reader, into `header` and returns a reader
  // positioned at the top row; the reader reads only what each band needs. Returns a null
  // reader when this file's layout is only decoded whole (an interlaced PNG, a progressive
  // JPEG), and the error `load` would give when the file fails on its header. `control` is
  // consulted while opening only: a row whose buffers would take more than a band may
  // (decode::BandBudget) is refused (kLimit) before they are reserved.
  Result<std::unique_ptr<BandReader>> (*openBands)(ByteSource& source, BandHeader& header,
                                                   const DecodeControl& control) = nullptr;
};

// The decoders in the order Load tries them.
std::span<const Decoder* const> DecoderRegistry();

extern const Decoder kBmpDecoder;
extern const Decoder kJpegDecoder;
extern const Decoder kIcoDecoder;
extern const Decoder kGifDecoder;
extern const Decoder kPngDecoder;
extern const Decoder kTiffDecoder;
extern const Decoder kTgaDecoder;
extern const Decoder kPcxDecoder;
extern const Decoder kWbmpDecoder;
extern const Decoder kWmfDecoder;

}  // namespace karvelo
