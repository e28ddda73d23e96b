/*
 * Converts the octree files' headers and node records to and from bytes at fixed offsets, field by
 * field, so struct padding never reaches the disk. Each Store function mirrors a Load function, so
 * an offset changed in one must change in the other. No function checks the buffer's length.
 */
#include "pg/octree_records.h"

#include <cstring>

#include "base/byte_reader.h"

namespace lumetra::pg::octree_file {

using base::LoadLE;
using base::StoreLE;

void StoreBlobHeader(uint8_t* b, const BlobHeader& h) {
  std::memcpy(b, kBlobMagic, 4);
  StoreLE<uint16_t>(b + 4, kBlobVersion);
  StoreLE<uint32_t>(b + 8, h.pointCount);
  StoreLE<uint32_t>(b + 12, h.mask);
}

bool LoadBlobHeader(const uint8_t* b, BlobHeader& h) {
  // On a mismatch h keeps its previous values.
  if (std::memcmp(b, kBlobMagic, 4) != 0) return false;
  // The version field is not checked: every version so far has this header.
  h.pointCount = LoadLE<uint32_t>(b + 8);
  h.mask = LoadLE<uint32_t>(b + 12);
  return true;
}

// Sets bytes 0 to 11 of the 24; the rest keep what the caller's buffer held.
void StoreHierarchyHeader(uint8_t* b, const HierarchyHeader& h) {
  std::memcpy(b, kHierarchyMagic, 4);
  StoreLE<uint16_t>(b + 4, h.version);
  StoreLE<uint16_t>(b + 6, h.gridResolution);
  StoreLE<uint32_t>(b + 8, h.nodeCount);
}

bool LoadHierarchyHeader(const uint8_t* b, HierarchyHeader& h) {
  if (std::memcmp(b, kHierarchyMagic, 4) != 0) return false;
  h.version = LoadLE<uint16_t>(b + 4);
  h.gridResolution = LoadLE<uint16_t>(b + 6);
  h.nodeCount = LoadLE<uint32_t>(b + 8);
  return true;
}

// Bytes 2, 3 and 20 to 23 are left untouched.
void StoreNodeRecord(uint8_t* b, const NodeRecord& r) {
  b[0] = r.childMask;
  b[1] = r.level;
  StoreLE<uint32_t>(b + 4, r.pointCount);
  StoreLE<uint64_t>(b + 8, r.blobOffset);
  StoreLE<uint32_t>(b + 16, r.blobSize);
}

// A record has no magic, so any 24 bytes decode; judging the values is the caller's task.
NodeRecord LoadNodeRecord(const uint8_t* b) {
  NodeRecord r;
  r.childMask = b[0];
  r.level = b[1];
  r.pointCount = LoadLE<uint32_t>(b + 4);
  r.blobOffset = LoadLE<uint64_t>(b + 8);
  r.blobSize = LoadLE<uint32_t>(b + 16);
  return r;
}

}  // namespace lumetra::pg::octree_file
