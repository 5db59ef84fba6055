/*
 * Checks that media types, image sizes and MP4 details are read from the bytes alone. Sample files
 * from LARKWIRE_SAMPLES_DIR supply real JPEG, audio and video data, while small headers built by
 * hand cover the other image formats and the broken MP4 layouts. Unreadable input has to come back
 * as an empty optional, or as an empty type from sniffMimeType.
 */
#include "media.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace larkwire::standin::detail {
namespace {

std::string sample(const std::string& name) {
  std::ifstream in(std::string(LARKWIRE_SAMPLES_DIR) + "/" + name, std::ios::binary);
  // A missing file is recorded as a failure but does not stop the test; the function then returns
  // an empty string.
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian bytes of `v`, `n` of them.
std::string le(unsigned v, int n) {
  std::string out;
  // The lowest byte goes first: le(300, 2) gives 2C 01, as 300 is 0x012C.
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

TEST(StandinMedia, KnowsTheSampleFilesByTheirBytes) {
  struct Case {
    const char* file;
    std::string_view mime;
    bool image;
  };
  const Case cases[] = {
      {"image.jpg", "image/jpeg", true}, {"audio.mp3", "audio/mpeg", false},    {"voice.ogg", "audio/ogg", false},
      {"video.mp4", "video/mp4", false}, {"videonote.mp4", "video/mp4", false}, {"cert.pem", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = sample(c.file);
    EXPECT_LT(bytes.size(), 200u * 1024);
    EXPECT_EQ(sniffMimeType(bytes), c.mime);
    EXPECT_EQ(isImage(bytes), c.image);
  }
}

TEST(StandinMedia, ReadsImageSizesFromEachFormatsHeader) {
  // PNG stores its sizes with the highest byte first, so they are spelled out here instead of
  // using le: 00 00 01 40 is 320 and 00 00 00 F0 is 240. The explicit lengths keep the NUL bytes.
  const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string("\0\0\x01\x40\0\0\0\xF0", 8);
  const std::string gif = "GIF89a" + le(300, 2) + le(200, 2);
  const std::string webp_lossy =
      "RIFF" + le(0, 4) + "WEBPVP8 " + le(0, 4) + std::string("\0\0\0\x9D\x01\x2A", 6) + le(640, 2) + le(480, 2);
  // Lossless WebP packs both sizes, each less one, into 14-bit fields with the width lowest: 49
  // means 50 wide and 99 means 100 high.
  const std::string webp_lossless =
      "RIFF" + le(0, 4) + "WEBPVP8L" + le(0, 4) + "\x2F" + le((99u << 14) | 49u, 4) + std::string(8, '.');
  // The extended header also stores each size less one, in three bytes: 511 stands for 512 and 255
  // for 256.
  const std::string webp_extended = "RIFF" + le(0, 4) + "WEBPVP8X" + le(0, 4) + le(0, 4) + le(511, 3) + le(255, 3);
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t width, height;  // 0, 0: unreadable
  };
  const Case cases[] = {
      {"JPEG sample", sample("image.jpg"), 320, 240},
      {"PNG", png, 320, 240},
      {"GIF", gif, 300, 200},
      {"lossy WebP", webp_lossy, 640, 480},
      {"lossless WebP", webp_lossless, 50, 100},
      {"extended WebP", webp_extended, 512, 256},
      {"JPEG cut before its frame header", sample("image.jpg").substr(0, 20), 0, 0},
      {"not an image", "hello", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = imageDimensions(c.bytes);
    // A width of 0 in the table stands for no result, so those cases must give an empty optional.
    EXPECT_EQ(d.has_value(), c.width != 0);
    if (d) {
      EXPECT_EQ(d->width, c.width);
      EXPECT_EQ(d->height, c.height);
    }
  }
}

TEST(StandinMedia, ReadsVideoSizeAndDurationFromMp4Boxes) {
  // Only the width differs between the two files, so side is compared with the width and the
  // height is 240 for both.
  for (const auto& [file, side] : {std::pair{"video.mp4", 320}, std::pair{"videonote.mp4", 240}}) {
    SCOPED_TRACE(file);
    const auto info = readMp4(sample(file));
    // The assertions stop the test before an empty optional is dereferenced below.
    ASSERT_TRUE(info.has_value());
    ASSERT_TRUE(info->video.has_value());
    EXPECT_EQ(info->video->width, side);
    EXPECT_EQ(info->video->height, 240);
    EXPECT_EQ(info->duration_seconds, 3);
  }
  EXPECT_FALSE(readMp4(sample("image.jpg")).has_value());
  // An ftyp box alone is an MP4 without a moov: nothing to read.
  EXPECT_FALSE(readMp4(std::string("\0\0\0\x10"
                                   "ftypisom\0\0\0\0",
                                   16))
                   .has_value());
  // A box claiming more bytes than there are stops the walk instead of reading past the end.
  EXPECT_FALSE(readMp4(std::string("\0\0\0\x10"
                                   "ftypisom\0\0\0\0\x7F\0\0\0moov",
                                   24))
                   .has_value());
}

}  // namespace
}  // namespace larkwire::standin::detail
