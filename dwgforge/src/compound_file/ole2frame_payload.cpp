/*
 * Separates the bytes in front of an embedded compound file from the file itself and joins them
 * again. CompoundFile::from_bytes does the first split; the parser then moves the leading bytes
 * into an envelope, as a decoded geometry header or unread. The writer puts the envelope in front
 * of the storage, so a leading byte must sit in only one of the two.
 */
#include "compound_file/ole2frame_payload.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/byte_reader.h"

namespace dwgforge {

namespace {

// The tolerance grows with the larger magnitude, and the added 1 keeps it usable around zero. For
// 8 and 8.001 it is about 9e-6, so they differ; 8 and 8.000001 match.
bool near(double a, double b) { return std::fabs(a - b) <= (std::max(std::fabs(a), std::fabs(b)) + 1.0) * 1e-6; }

}  // namespace

Ole2FramePayload parse_ole2frame_payload(std::span<const std::uint8_t> bytes) {
  Ole2FramePayload out;
  out.storage = CompoundFile::from_bytes(bytes);
  const std::vector<std::uint8_t> leading = concat_binary_records(out.storage.leading_records);
  if (leading.size() < kOle2FrameHeaderSize) return out;
  std::array<double, 12> v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = lumetra::base::LoadLE<double>(leading.data() + 2 + 8 * i);
  const bool finite = std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d) && std::fabs(d) < 1e15; });
  // Corners 0..3 at v[3k], v[3k+1], v[3k+2].
  const bool frame = finite && near(v[1], v[4]) && near(v[7], v[10]) && near(v[0], v[9]) && near(v[3], v[6]);
  Ole2FrameEnvelope envelope;
  if (frame) {
    envelope.form = Ole2FrameEnvelope::Form::Geometry;
    envelope.marker = lumetra::base::LoadLE<std::uint16_t>(leading.data());
    envelope.records = binary_records_from_bytes(std::span(leading).subspan(kOle2FrameHeaderSize));
    out.upper_left_corner = {v[0], v[1], v[2]};
    out.lower_right_corner = {v[6], v[7], v[8]};
  } else {
    envelope.form = Ole2FrameEnvelope::Form::Legacy;
    envelope.records = binary_records_from_bytes(leading);
  }
  // The envelope holds these bytes now. Left here, they would be written twice, once from the
  // envelope and once with the storage.
  out.storage.leading_records.clear();
  out.envelope = std::move(envelope);
  return out;
}

std::vector<std::uint8_t> ole2frame_data_bytes(const Ole2FramePayload& payload) {
  std::vector<std::uint8_t> out;
  if (payload.envelope) {
    const Ole2FrameEnvelope& e = *payload.envelope;
    if (e.form == Ole2FrameEnvelope::Form::Geometry) {
      const Vector3& a = payload.upper_left_corner;
      const Vector3& b = payload.lower_right_corner;
      // The other two corners mix the coordinates of the stored ones: (1, 8, 0.5) and (6, 2, 0.5)
      // give (6, 8, 0.5) and (1, 2, 0.5).
      const std::array<double, 12> v{a.x, a.y, a.z, b.x, a.y, a.z, b.x, b.y, b.z, a.x, b.y, b.z};
      out.resize(kOle2FrameHeaderSize);
      lumetra::base::StoreLE(out.data(), e.marker);
      for (std::size_t i = 0; i < v.size(); ++i) lumetra::base::StoreLE(out.data() + 2 + 8 * i, v[i]);
    }
    const std::vector<std::uint8_t> kept = concat_binary_records(e.records);
    out.insert(out.end(), kept.begin(), kept.end());
  }
  const std::vector<std::uint8_t> storage = CompoundFile::to_bytes(payload.storage);
  out.insert(out.end(), storage.begin(), storage.end());
  return out;
}

}  // namespace dwgforge
