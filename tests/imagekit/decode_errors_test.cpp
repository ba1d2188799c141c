// Every decoder reports its failure with the code that says what kind it is: the content's
// fault, a limit the program sets, or a stop that was asked for; the words name the format.
#include <gtest/gtest.h>

#include <string>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/band_fixtures.h"
#include "support/result_detail.h"

namespace karvelo {
namespace {

using testing::BandFixture;
using testing::Bytes;

TEST(DecodeErrors, EveryFormatGivesTheCodeOfItsFailure) {
  for (const BandFixture& f : testing::BandFixtures()) {
    SCOPED_TRACE(f.name);
    // The format is the part of the fixture's name before its first hyphen or dot, so a name like
    // "gif-small.gif" would give "gif"; the last block expects it at the start of the message.
    const std::string format = f.name.substr(0, f.name.find_first_of("-."));
    {
      Image image;
      const Result<void> whole = DecodeBytes(f.bytes, image, DecodeControl(nullptr, 64));
      ASSERT_FALSE(whole.ok()) << "a 64-byte budget holds no picture";
      EXPECT_EQ(whole.error().code, ErrorCode::kLimit) << Detail(whole);
      EXPECT_NE(Detail(whole).find("memory budget"), std::string::npos) << Detail(whole);
    }
    {
      DecodeControl control;
      // The first poll already reports the stop. A decoder that never polled would finish the
      // picture and fail the assertion that follows.
      control.StopAtPoll(1);
      Image image;
      const Result<void> stopped = DecodeBytes(f.bytes, image, control);
      ASSERT_FALSE(stopped.ok());
      EXPECT_EQ(stopped.error().code, ErrorCode::kStopped);
      EXPECT_EQ(Detail(stopped), kStoppedText);
    }
    {
      const Bytes half(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.bytes.size() / 2));
      Image image;
      const Result<void> cut = DecodeBytes(half, image);
      ASSERT_FALSE(cut.ok());
      EXPECT_EQ(cut.error().code, ErrorCode::kFormat) << Detail(cut);
      // A backward search from position 0 can match only at position 0, so this tests for a prefix
      // such as "png: ".
      EXPECT_EQ(Detail(cut).rfind(format + ": ", 0), 0u) << Detail(cut);
    }
  }
}

TEST(DecodeErrors, ABandPastTheBudgetAndUnknownContentAreTold) {
  const BandFixture f = testing::BandFixtures().front();
  BandSource source;
  source.SetMemoryBudget(1024);
  const Result<void> opened = source.OpenBytes(f.bytes);
  // The budget may be enforced at either point: on opening, or only when a band of the picture's
  // full height is asked for. Both must report a limit.
  if (opened.ok()) {
    Image band;
    const Result<void> read = source.ReadBand(0, source.GetHeight(), band);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::kLimit) << Detail(read);
  } else {
    EXPECT_EQ(opened.error().code, ErrorCode::kLimit) << Detail(opened);
  }

  // Plain text belongs to no format, so the message has no format prefix. DecodeBytes and
  // BandSource must refuse it with the same code and words.
  const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  Image image;
  const Result<void> unknown = DecodeBytes(text, image);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, ErrorCode::kFormat);
  EXPECT_EQ(Detail(unknown), "Unknown or wrong format");
  BandSource other;
  const Result<void> refused = other.OpenBytes(text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kFormat);
  EXPECT_EQ(Detail(refused), "Unknown or wrong format");
}

}  // namespace
}  // namespace karvelo
