/*
 * Recognises uploaded bytes by their signatures and reads sizes and durations straight from file
 * headers. sniffMimeType and imageDimensions both build on the small is... tests, and
 * imageDimensions then picks the reader for that format. readMp4 walks nested boxes with
 * forEachBox, collecting the duration and the first usable track size. Each read at a fixed offset
 * relies on a length check made before it, since the byte helpers check nothing themselves.
 */
#include "media.hpp"

#include <functional>

namespace larkwire::standin::detail {
namespace {

// The cast matters: where char is signed, byte 0xFF would otherwise widen to a huge 64-bit value.
std::uint64_t byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The caller must make sure that at + n lies within the bytes. Bytes 01 02 give 258.
std::uint64_t bigEndian(std::string_view s, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v = v << 8 | byteAt(s, at + i);
  }
  return v;
}

// Starts at the last byte, so 02 01 gives 258. The caller checks the bounds here as well.
std::uint64_t littleEndian(std::string_view s, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i > 0; --i) {
    v = v << 8 | byteAt(s, at + i - 1);
  }
  return v;
}

bool isJPEG(std::string_view b) { return b.starts_with("\xFF\xD8\xFF"); }
bool isPNG(std::string_view b) { return b.starts_with("\x89PNG\r\n\x1A\n"); }
bool isGIF(std::string_view b) { return b.starts_with("GIF87a") || b.starts_with("GIF89a"); }
// Bytes 4 to 7 hold the RIFF size, which differs from file to file and is skipped.
bool isWebP(std::string_view b) { return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }
bool isMP4(std::string_view b) { return b.size() >= 8 && b.substr(4, 4) == "ftyp"; }

bool isMP3(std::string_view b) {
  // An ID3v2 tag, or an MPEG audio frame's 11-bit sync word.
  return b.starts_with("ID3") || (b.size() >= 2 && byteAt(b, 0) == 0xFF && (byteAt(b, 1) & 0xE0) == 0xE0);
}

// Steps from segment to segment, starting behind the two-byte start marker, until a frame header
// gives the size.
std::optional<Dimensions> jpegDimensions(std::string_view b) {
  std::size_t pos = 2;
  // Four bytes cover a marker and its length field, so both can be read without a further check.
  while (pos + 4 <= b.size()) {
    if (byteAt(b, pos) != 0xFF) {
      return std::nullopt;
    }
    const std::uint64_t marker = byteAt(b, pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) {
      return std::nullopt;  // image data before any frame header
    }
    const std::uint64_t length = bigEndian(b, pos + 2, 2);
    // C4, C8 and CC lie in the range of frame markers but do not start a frame, so they are
    // stepped over like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Height sits at pos + 5 and width at pos + 7, so nine bytes must be there. A length of 7
      // covers the length field itself, the precision byte and the two sizes.
      if (length < 7 || pos + 9 > b.size()) {
        return std::nullopt;
      }
      return Dimensions{static_cast<std::int64_t>(bigEndian(b, pos + 7, 2)),
                        static_cast<std::int64_t>(bigEndian(b, pos + 5, 2))};
    }
    // The length counts its own two bytes, so a smaller value is impossible.
    if (length < 2) {
      return std::nullopt;
    }
    // The extra 2 is for the marker, which the length leaves out: a segment at 2 with length 16
    // ends at 20.
    pos += 2 + length;
  }
  return std::nullopt;
}

std::optional<Dimensions> webpDimensions(std::string_view b) {
  // Thirty bytes reach the last offset that the three layouts below read, byte 29.
  if (b.size() < 30) {
    return std::nullopt;
  }
  const std::string_view chunk = b.substr(12, 4);
  // The three bytes are the key frame's start code. The mask keeps the 14 size bits and drops the
  // two scaling bits above them.
  if (chunk == "VP8 " && b.substr(23, 3) == "\x9D\x01\x2A") {
    return Dimensions{static_cast<std::int64_t>(littleEndian(b, 26, 2) & 0x3FFF),
                      static_cast<std::int64_t>(littleEndian(b, 28, 2) & 0x3FFF)};
  }
  if (chunk == "VP8L" && byteAt(b, 20) == 0x2F) {
    // Width and height are packed as 14-bit values, each one less than the size. For 100 by 20 the
    // bits are 19 << 14 | 99 = 311395, which unpack to 99 + 1 and 19 + 1.
    const std::uint64_t bits = littleEndian(b, 21, 4);
    return Dimensions{static_cast<std::int64_t>((bits & 0x3FFF) + 1),
                      static_cast<std::int64_t>(((bits >> 14) & 0x3FFF) + 1)};
  }
  if (chunk == "VP8X") {
    // Here too the file stores each size minus one, in three bytes each.
    return Dimensions{static_cast<std::int64_t>(littleEndian(b, 24, 3) + 1),
                      static_cast<std::int64_t>(littleEndian(b, 27, 3) + 1)};
  }
  return std::nullopt;
}

// Calls `visit(type, content)` for each box in `s`; false when a box's size is impossible.
bool forEachBox(std::string_view s, const std::function<void(std::string_view, std::string_view)>& visit) {
  std::size_t pos = 0;
  while (pos + 8 <= s.size()) {
    std::uint64_t size = bigEndian(s, pos, 4);
    std::size_t header = 8;
    // Size 1 means that the real size follows as 64 bits; size 0 means that the box runs to the
    // end of its parent.
    if (size == 1) {
      if (pos + 16 > s.size()) {
        return false;
      }
      size = bigEndian(s, pos + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = s.size() - pos;
    }
    // Compares with the bytes left instead of adding to pos, because a 64-bit size could overflow
    // the sum.
    if (size < header || size > s.size() - pos) {
      return false;
    }
    visit(s.substr(pos + 4, 4), s.substr(pos + header, static_cast<std::size_t>(size) - header));
    pos += static_cast<std::size_t>(size);
  }
  // Up to seven stray bytes, too few for another header, also make the result false.
  return pos == s.size();
}

}  // namespace

std::string_view sniffMimeType(std::string_view b) {
  if (isJPEG(b)) {
    return "image/jpeg";
  }
  if (isPNG(b)) {
    return "image/png";
  }
  if (isGIF(b)) {
    return "image/gif";
  }
  if (isWebP(b)) {
    return "image/webp";
  }
  if (isMP4(b)) {
    return "video/mp4";
  }
  if (b.starts_with("OggS")) {
    return "audio/ogg";
  }
  if (b.starts_with("%PDF-")) {
    return "application/pdf";
  }
  // The loosest test comes last: two bytes such as FF FB are enough to pass it.
  if (isMP3(b)) {
    return "audio/mpeg";
  }
  return "";
}

bool isImage(std::string_view b) { return isJPEG(b) || isPNG(b) || isGIF(b) || isWebP(b); }

std::optional<Dimensions> imageDimensions(std::string_view b) {
  if (isPNG(b) && b.size() >= 24 && b.substr(12, 4) == "IHDR") {
    return Dimensions{static_cast<std::int64_t>(bigEndian(b, 16, 4)), static_cast<std::int64_t>(bigEndian(b, 20, 4))};
  }
  if (isGIF(b) && b.size() >= 10) {
    return Dimensions{static_cast<std::int64_t>(littleEndian(b, 6, 2)),
                      static_cast<std::int64_t>(littleEndian(b, 8, 2))};
  }
  if (isJPEG(b)) {
    return jpegDimensions(b);
  }
  if (isWebP(b)) {
    return webpDimensions(b);
  }
  return std::nullopt;
}

std::optional<Mp4Info> readMp4(std::string_view bytes) {
  if (!isMP4(bytes)) {
    return std::nullopt;
  }
  std::optional<Mp4Info> info;
  // Writes through info, so it may run only after info.emplace() below.
  auto header = [&](std::string_view type, std::string_view box) {
    if (type == "mvhd" && !box.empty()) {
      // version 0: 32-bit times, version 1: 64-bit; the timescale sits between them.
      const bool wide = byteAt(box, 0) == 1;
      // Four bytes of version and flags, then two times: 4 + 4 + 4 = 12, or 4 + 8 + 8 = 20.
      const std::size_t scale_at = wide ? 20 : 12;
      const std::size_t width = wide ? 8 : 4;
      if (box.size() < scale_at + 4 + width) {
        return;
      }
      const std::uint64_t scale = bigEndian(box, scale_at, 4);
      const std::uint64_t duration = bigEndian(box, scale_at + 4, width);
      if (scale != 0) {
        // Adding half the scale rounds to the nearest second: at scale 1000, 1500 gives 2 and 1499
        // gives 1.
        info->duration_seconds = static_cast<std::int64_t>((duration + scale / 2) / scale);
      }
    } else if (type == "trak" && !info->video) {
      forEachBox(box, [&](std::string_view inner, std::string_view tkhd) {
        if (inner != "tkhd" || tkhd.empty()) {
          return;
        }
        // Version 1 widens three fields from four to eight bytes, which moves the size 12 bytes
        // further.
        const std::size_t at = byteAt(tkhd, 0) == 1 ? 88 : 76;  // width and height, 16.16 fixed point
        if (tkhd.size() < at + 8) {
          return;
        }
        // Shifting drops the fraction: 0x02800000 becomes 640.
        const Dimensions d{static_cast<std::int64_t>(bigEndian(tkhd, at, 4) >> 16),
                           static_cast<std::int64_t>(bigEndian(tkhd, at + 4, 4) >> 16)};
        // Tracks without a picture, such as audio, state a zero size and are passed over, so a
        // later track can still fill video.
        if (d.width != 0 && d.height != 0) {
          info->video = d;
        }
      });
    }
  };
  forEachBox(bytes, [&](std::string_view type, std::string_view box) {
    // Only the first moov is read; info being set marks it as found.
    if (type != "moov" || info) {
      return;
    }
    info.emplace();
    // The result is ignored: a bad size ends the walk, but what was read before it is kept.
    forEachBox(box, header);
  });
  return info;
}

}  // namespace larkwire::standin::detail
