// What the stand-in reads from uploaded bytes: the kind of file by its magic bytes, an
// image's size, and an MP4's video size and duration. Cheap header reads only; nothing decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace larkwire::standin::detail {

/// The MIME type that the leading bytes show (JPEG, PNG, GIF, WebP, MP3, Ogg, MP4, PDF), "" when unknown.
std::string_view sniffMimeType(std::string_view bytes);

/// True for a JPEG, PNG, GIF or WebP image by its magic bytes.
bool isImage(std::string_view bytes);

/// A picture's or a video track's size in pixels.
struct Dimensions {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

/// The size an image's header states; nullopt when the header cannot be read.
std::optional<Dimensions> imageDimensions(std::string_view bytes);

/// What an MP4 file's boxes state.
struct Mp4Info {
  std::optional<Dimensions> video;    // the first track with a non-zero size (tkhd)
  std::int64_t duration_seconds = 0;  // from mvhd, rounded to the nearest second
};

/// Reads the moov box of an MP4 ("ftyp" first); nullopt when it is not one or has no moov.
std::optional<Mp4Info> readMp4(std::string_view bytes);

}  // namespace larkwire::standin::detail
