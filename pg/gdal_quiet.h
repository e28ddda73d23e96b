#pragma once
// The core never logs: GDAL's messages are silenced on this thread for the life of
// the guard, and failures are reported through return values instead.

#include <cpl_error.h>

namespace lumetra::pg {

struct QuietGdalErrors {
  QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdalErrors() { CPLPopErrorHandler(); }
  QuietGdalErrors(const QuietGdalErrors&) = delete;
  QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
};

}  // namespace lumetra::pg
