// The binary data of an OLE frame: a geometry header (the envelope) giving the
// frame's corners, then the embedded object's compound file and whatever follows
// it. Every byte not interpreted is kept so the data can be written back unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compound_file/compound_file.h"
#include "model/vector.h"

namespace dwgforge {

struct Ole2FrameEnvelope {
  enum class Form : std::uint8_t { Geometry, Legacy };
  Form form = Form::Geometry;
  std::uint16_t marker = 0;           // Geometry
  std::vector<BinaryRecord> records;  // Geometry: the bytes after the 98-byte header;
                                      // Legacy: every byte in front of the compound file
  bool operator==(const Ole2FrameEnvelope&) const = default;
};

struct Ole2FramePayload {
  StructuredStoragePayload storage;
  std::optional<Ole2FrameEnvelope> envelope;
  Vector3 upper_left_corner{1, 1, 0};
  Vector3 lower_right_corner{0, 0, 0};
  bool operator==(const Ole2FramePayload&) const = default;
};

// The header holds a 16-bit marker and the frame's four corners (upper left, upper
// right, lower right, lower left) as three doubles each.
inline constexpr std::size_t kOle2FrameHeaderSize = 98;

// Splits the data; a header whose corners are not finite, too large or do not form an
// axis-parallel frame is kept whole as a legacy envelope with the default corners.
Ole2FramePayload parse_ole2frame_payload(std::span<const std::uint8_t> bytes);

// The data again: a geometry envelope as the header made from the two corners and its
// kept bytes, a legacy envelope as its bytes, then the storage.
std::vector<std::uint8_t> ole2frame_data_bytes(const Ole2FramePayload& payload);

}  // namespace dwgforge
