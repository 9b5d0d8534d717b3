// The MACsec counters: each a 64-bit value in one entry of the direction's
// counter table (data words 0-3), read entry by entry into a low and a high
// member; and the counter clears, a 0-1-0 pulse of the clear bit with the
// companion register rewritten after each step.
#include <algorithm>
#include <array>

#include "frame/access.h"
#include "macsec_table.h"
#include "mailbox/pif_mailbox.h"
#include "merrowxcvr.h"

using namespace merrow;

namespace {

// Reads MACsec counter entries into 32-bit halves and pulses the bits that clear them. The Get
// functions turn a channel index into a first table entry and pass it to readCounters, which takes
// one entry for each pair of members. The two clears share clearCounters, which picks direct
// register access or the PIF mailbox by the port's kind. Nothing is kept between calls, and the
// index is checked before any register is touched.
constexpr std::uint16_t kLastChannel = 31;

// The span's length sets how many entries are read: eight members take firstEntry to firstEntry +
// 3. Everything is zeroed first, so members after a failed entry read 0.
ZQ_ReturnCode readCounters(const ZQ_PortHandle* port, const TableBlock& b, unsigned table,
                           unsigned firstEntry, std::span<std::uint32_t> members) noexcept {
  std::fill(members.begin(), members.end(), 0);
  for (std::size_t k = 0; k + 1 < members.size(); k += 2) {
    std::array<std::uint16_t, 4> w{};
    const ZQ_ReturnCode rc = readEntry(*port, b, table, firstEntry + k / 2, w);
    // Word 0 is the low half of the low member: words 0x5678 and 0x1234 give 0x12345678. The store
    // comes before the check of rc, so words that arrived before a failure are kept.
    members[k] = w[0] | std::uint32_t{w[1]} << 16;
    members[k + 1] = w[2] | std::uint32_t{w[3]} << 16;
    if (rc != ZQ_SUCCESS) return rc;
  }
  return ZQ_SUCCESS;
}

struct ClearRegisters {
  std::uint16_t a, b, bit;
};

ZQ_ReturnCode clearCounters(const ZQ_PortHandle* port, ClearRegisters c) noexcept {
  const ZQ_PortHandle& h = *port;
  // Starting from 0 makes the middle step a 0 to 1 change even if the bit was already set, and the
  // last step leaves it clear.
  const std::uint16_t steps[] = {0, c.bit, 0};
  if (h.kind >= ZQ_ULMA && h.kind <= ZQ_DOVA) {
    const Register a{0x1E, c.a, kUlmaToDova}, b{0x1E, c.b, kUlmaToDova};
    const std::uint16_t va = regRead(h, a), vb = regRead(h, b);
    for (std::uint16_t s : steps) {
      // The value read once before the loop supplies the other bits, so only the clear bit changes
      // from step to step.
      regWrite(h, a, static_cast<std::uint16_t>((va & ~c.bit) | s));
      regWrite(h, b, vb);
    }
    return ZQ_SUCCESS;
  }
  if (h.kind > ZQ_KESH) return ZQ_SUCCESS;
  std::uint32_t va = 0, vb = 0;
  // A failed read returns before the loop, so the zeros in va and vb are never written to the
  // registers.
  if (const ZQ_ReturnCode rc = pifReadPair(h, {0x1E, c.a}, va, {0x1E, c.b}, vb); rc != ZQ_SUCCESS)
    return rc;
  for (std::uint16_t s : steps)
    if (const ZQ_ReturnCode rc =
            pifWritePair(h, {0x1E, c.a}, (va & ~std::uint32_t{c.bit}) | s, {0x1E, c.b}, vb);
        rc != ZQ_SUCCESS)
      return rc;
  return ZQ_SUCCESS;
}

}  // namespace

extern "C" ZQ_ReturnCode ZQ_API_GetEgressSCCounters(const ZQ_PortHandle* port,
                                                    ZQ_EgressSCCounters* c,
                                                    std::uint16_t index) noexcept {
  if (index > kLastChannel) return ZQ_MACSEC_BAD_INDEX;
  // Each channel has a stride of 8 entries, and these counters start in its upper half: channel 1
  // starts at entry 12, channel 31 at 252.
  return readCounters(port, kEgressBlock, 3, 8u * index + 4, c->counter);
}

extern "C" ZQ_ReturnCode ZQ_API_GetEgressSACounters(const ZQ_PortHandle* port,
                                                    ZQ_EgressSACounters* c,
                                                    std::uint16_t index) noexcept {
  if (index > kLastChannel) return ZQ_MACSEC_BAD_INDEX;
  return readCounters(port, kEgressBlock, 3, 8u * index, c->counter);
}

extern "C" ZQ_ReturnCode ZQ_API_GetEgressCommonCounters(const ZQ_PortHandle* port,
                                                        ZQ_EgressCommonCounters* c) noexcept {
  // Entry 256 is the first one past the 32 channels' strides (8 * 32).
  return readCounters(port, kEgressBlock, 3, 256, c->counter);
}

extern "C" ZQ_ReturnCode ZQ_API_GetIngressSACounters(const ZQ_PortHandle* port,
                                                     ZQ_IngressSACounters* c,
                                                     std::uint16_t index) noexcept {
  if (index > kLastChannel) return ZQ_MACSEC_BAD_INDEX;
  return readCounters(port, kIngressBlock, 6, 12u * index, c->counter);
}

extern "C" ZQ_ReturnCode ZQ_API_GetIngressCommonCounters(const ZQ_PortHandle* port,
                                                         ZQ_IngressCommonCounters* c) noexcept {
  // The per-index strides end at entry 383 (12 * 31 + 11); the common counters start at 385, so
  // entry 384 is not read here.
  return readCounters(port, kIngressBlock, 6, 385, c->counter);
}

extern "C" ZQ_ReturnCode ZQ_API_ClearEgressCounters(const ZQ_PortHandle* port) noexcept {
  return clearCounters(port, {0x5002, 0x5003, 1u << 11});
}

extern "C" ZQ_ReturnCode ZQ_API_ClearIngressCounters(const ZQ_PortHandle* port) noexcept {
  return clearCounters(port, {0x800E, 0x800F, 1u << 8});
}
