// bench/raw_upload.hpp: the file reader of the raw libcurl upload baselines.
#pragma once

#include <curl/curl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace larkwire::bench {

/// An open file and how far the upload has read it.
struct FileCursor {
  int fd = -1;              ///< the open file
  std::int64_t offset = 0;  ///< bytes read so far
};

/// A CURLOPT_READFUNCTION over a FileCursor: pread at the cursor, no buffering of our own.
inline std::size_t readFile(char* buf, std::size_t size, std::size_t count, void* user) {
  auto* f = static_cast<FileCursor*>(user);
  ssize_t n = ::pread(f->fd, buf, size * count, static_cast<off_t>(f->offset));
  if (n < 0) return CURL_READFUNC_ABORT;
  f->offset += n;
  return static_cast<std::size_t>(n);
}

}  // namespace larkwire::bench
