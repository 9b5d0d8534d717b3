// Packets built by hand for ferrel's tests and the host side of its guest
// tests: IPv4 and UDP with their checksums (RFC 1071), Ethernet frames and
// GRE packets.  Independent of the module and of the kernel stand-in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <vector>

namespace ferrel_packets {

using Bytes = std::vector<uint8_t>;

// RFC 1071 sum of bytes (folded, not complemented), big-endian words.
inline uint32_t sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i < n; i += 2) sum += (p[i] << 8) | (i + 1 < n ? p[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return sum;
}

// A header of the given bytes, then the payload, in one allocation.
inline Bytes prefixed(std::initializer_list<uint8_t> head, const Bytes& payload) {
  Bytes b(head.size() + payload.size());
  std::copy(head.begin(), head.end(), b.begin());
  std::copy(payload.begin(), payload.end(), b.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return b;
}

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// An IPv4 packet: a 20-byte header with its checksum, then the payload.
inline Bytes ipv4(uint32_t src, uint32_t dst, uint8_t proto, const Bytes& payload,
                  uint16_t frag = 0x4000, uint8_t ttl = 64) {
  Bytes p(20 + payload.size(), 0);
  uint8_t* h = p.data();
  h[0] = 0x45;
  put16(h + 2, static_cast<uint16_t>(p.size()));
  put16(h + 6, frag);
  h[8] = ttl;
  h[9] = proto;
  std::memcpy(h + 12, &src, 4);
  std::memcpy(h + 16, &dst, 4);
  put16(h + 10, static_cast<uint16_t>(~sum16(h, 20)));
  if (!payload.empty()) std::memcpy(h + 20, payload.data(), payload.size());
  return p;
}

// A UDP datagram in IPv4 with both checksums.
inline Bytes udp4(uint32_t src, uint32_t dst, uint16_t dport, const Bytes& payload) {
  Bytes u = prefixed({0, 0, 0, 0, 0, 0, 0, 0}, payload);
  put16(&u[0], 40000);
  put16(&u[2], dport);
  put16(&u[4], static_cast<uint16_t>(u.size()));
  uint32_t s = sum16(reinterpret_cast<const uint8_t*>(&src), 4);
  s = sum16(reinterpret_cast<const uint8_t*>(&dst), 4, s);
  s += 17 + static_cast<uint32_t>(u.size());
  uint16_t c = static_cast<uint16_t>(~sum16(u.data(), u.size(), s));
  put16(&u[6], c ? c : 0xffff);
  return ipv4(src, dst, 17, u);
}

// Payload bytes 0, 7, 14 ... of length n, shifted by seed.
inline Bytes pattern(size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

inline Bytes ether(uint16_t type, const Bytes& payload) {
  Bytes f = prefixed({0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0, 0}, payload);
  put16(&f[12], type);
  return f;
}

inline Bytes gre_header(uint16_t proto, const Bytes& payload, uint16_t flags = 0) {
  return prefixed({static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags),
                   static_cast<uint8_t>(proto >> 8), static_cast<uint8_t>(proto)},
                  payload);
}

// The outer packet ferrel builds: IPv4 (id 0, DF, TTL 255, GRE) and a basic
// GRE header of the given protocol, as ip_local_out leaves it (length and
// checksum filled in).
inline Bytes outer_packet(uint32_t src, uint32_t dst, uint16_t proto, const Bytes& payload) {
  return ipv4(src, dst, 47, gre_header(proto, payload), 0x4000, 255);
}

// A GRE packet of the peer as the wire carries it.
inline Bytes gre_packet(uint32_t src, uint32_t dst, uint16_t proto, const Bytes& payload,
                        uint16_t flags = 0) {
  return ipv4(src, dst, 47, gre_header(proto, payload, flags));
}

}  // namespace ferrel_packets
