// The packet generator: one of three bits G0, G1, G2 of 4.C444, and a rate.
// Which bit mode 1 sets depends on the generator selector, 4.C441 bits 8:6
// on TARVO and KESH and 0 on the other families.
#include <array>

#include "frame/busy_poll.h"
#include "status/xs_c441.h"
#include "test_control.h"

namespace merrow {
namespace {

// A skipped read (ULMA to DOVA, or no family) gives selector 0.
std::uint32_t generatorSelector(const ZQ_PortHandle& h) noexcept {
  return xsC441Field(regRead(h, kXsC441));
}

struct GeneratorBits {
  bool g0, g1, g2;
};

GeneratorBits bitsForMode(ZQ_PktGenMode mode, std::uint32_t selector) noexcept {
  switch (mode) {
    case ZQ_PktGenMode0: return {true, false, false};
    case ZQ_PktGenMode1: return selector == 1 ? GeneratorBits{false, true, false}
                                              : GeneratorBits{false, false, true};
    default: return {false, false, false};
  }
}

// Mode reported, by G2 G1 G0 (as a 3-bit number) and whether the selector
// is 1.
constexpr std::array<std::array<ZQ_PktGenMode, 2>, 8> kModeByBits{{
    /* 000 */ {ZQ_PktGenMode2, ZQ_PktGenMode2},
    /* 001 */ {ZQ_PktGenMode0, ZQ_PktGenMode0},
    /* 010 */ {ZQ_PktGenMode2, ZQ_PktGenMode1},
    /* 011 */ {ZQ_PktGenInconsistent, ZQ_PktGenInconsistent},
    /* 100 */ {ZQ_PktGenMode1, ZQ_PktGenMode2},
    /* 101 */ {ZQ_PktGenInconsistent, ZQ_PktGenInconsistent},
    /* 110 */ {ZQ_PktGenInconsistent, ZQ_PktGenInconsistent},
    /* 111 */ {ZQ_PktGenInconsistent, ZQ_PktGenInconsistent},
}};

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetPktGenControl(const ZQ_PortHandle* port, ZQ_PktGenMode* mode,
                                                 ZQ_TestRate* rate) noexcept {
  const ZQ_PortHandle& h = *port;
  const std::uint32_t selector = generatorSelector(h);
  const std::uint16_t c444 = regRead(h, kTestControl);
  const TestControlLayout l = testControlLayout(h.kind);
  const unsigned bits = ((c444 & l.g2) ? 4u : 0u) | ((c444 & l.g1) ? 2u : 0u) | ((c444 & l.g0) ? 1u : 0u);
  *mode = kModeByBits[bits][selector == 1 ? 1 : 0];
  *rate = readTestRate(h.kind, c444);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetPktGenControl(const ZQ_PortHandle* port, ZQ_PktGenMode mode,
                                                 ZQ_TestRate rate) noexcept {
  const ZQ_PortHandle& h = *port;
  const std::uint32_t selector = generatorSelector(h);
  const TestControlLayout l = testControlLayout(h.kind);
  const GeneratorBits g = bitsForMode(mode, selector);
  std::uint16_t c444 = regRead(h, kTestControl) & ~(l.g0 | l.g1 | l.g2);
  c444 |= (g.g0 ? l.g0 : 0) | (g.g1 ? l.g1 : 0) | (g.g2 ? l.g2 : 0);
  regWrite(h, kTestControl, withTestRate(h.kind, c444, rate));
  return waitWhileBusy(h);
}
