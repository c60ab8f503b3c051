// le_bytes: the little-endian integers of the index file, read from and written into byte
// buffers. Every integer the index stores is little-endian whatever the host's byte order; a
// 32-bit field holds a signed block or record offset.
#pragma once

#include <cstdint>

namespace dbs {

inline void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

inline void put32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xff);
}

inline int get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

inline int32_t get32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace dbs
