// ZQ_API_Get100M_1G_ConnectionStatus: the counters of a connection at
// 100 Mb/s or 1 Gb/s, in MMD 0x1D at one place on TARVO and KESH and at
// another on ULMA, PIRN and DOVA.
#include "connection.h"
#include "counter_pair.h"

namespace merrow {
namespace {

// The tables below fill this by position, so the members must keep their order; swapping two of
// the same type still compiles but reads the wrong register.
struct LowRateRegisters {
  CounterPair count0, count1, count2, count3, count4;
  Register shortCount0, halfDuplexCount0, shortCount1, halfDuplexCount1, word4;
};

// The high word sits one address above the low word; the sum is an int, so the braces need the
// cast.
constexpr CounterPair pair(std::uint16_t low, std::uint16_t highMask, KindSet kinds) {
  return {{0x1D, low, kinds}, {0x1D, static_cast<std::uint16_t>(low + 1), kinds}, highMask};
}

constexpr Register in1D(std::uint16_t r, KindSet kinds) { return {0x1D, r, kinds}; }

// The mask 0x003F leaves count4 with 22 bits; the other four pairs keep 26 with 0x03FF.
constexpr LowRateRegisters kTarvoKeshRegisters{
    pair(0xD282, 0x03FF, kTarvoKesh), pair(0xD303, 0x03FF, kTarvoKesh),
    pair(0xD284, 0x03FF, kTarvoKesh), pair(0xD305, 0x03FF, kTarvoKesh),
    pair(0xD30B, 0x003F, kTarvoKesh), in1D(0xD307, kTarvoKesh),
    in1D(0xD308, kTarvoKesh),          in1D(0xD287, kTarvoKesh),
    in1D(0xD309, kTarvoKesh),          in1D(0xD30A, kTarvoKesh)};

constexpr LowRateRegisters kUlmaToDovaRegisters{
    pair(0xD292, 0x03FF, kUlmaToDova), pair(0xD313, 0x03FF, kUlmaToDova),
    pair(0xD294, 0x03FF, kUlmaToDova), pair(0xD315, 0x03FF, kUlmaToDova),
    pair(0xD31B, 0x003F, kUlmaToDova), in1D(0xD317, kUlmaToDova),
    in1D(0xD318, kUlmaToDova),          in1D(0xD297, kUlmaToDova),
    in1D(0xD319, kUlmaToDova),          in1D(0xD31A, kUlmaToDova)};

std::uint16_t lowByte(std::uint16_t v) { return v & 0x00FF; }

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_Get100M_1G_ConnectionStatus(
    const ZQ_PortHandle* port, ZQ_100M_1G_ConnectionStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_100M_1G_ConnectionStatus& s = *status;
  const Connection c = readConnection(h);
  const bool connected = c.code == kCodeConnected || c.code == kCodeConnectedLowRate;
  // The flag only qualifies the numbers: the counters below are read even when it is 0, for
  // example at code 4 with rate 3 (10G).
  s.valid = connected && (c.rate == kRate100M || c.rate == kRate1G) ? 1 : 0;
  // Above kind 4 only valid has been written; the other fields stay as the caller had them.
  if (!isPhyFamily(h.kind)) return ZQ_SUCCESS;

  const LowRateRegisters& r =
      kTarvoKesh.contains(h.kind) ? kTarvoKeshRegisters : kUlmaToDovaRegisters;
  const WordOrder order = readWordOrder(h);
  // The pairs go by rising register address, not by number: on TARVO D282, D284, D303, D305, D30B.
  s.count0 = readCounter(h, r.count0, order);
  s.count2 = readCounter(h, r.count2, order);
  s.count1 = readCounter(h, r.count1, order);
  s.count3 = readCounter(h, r.count3, order);
  s.count4 = readCounter(h, r.count4, order);
  s.shortCount0 = lowByte(regRead(h, r.shortCount0));
  s.shortCount1 = lowByte(regRead(h, r.shortCount1));
  s.word4 = regRead(h, r.word4);
  // 7.C800 is read afresh here, so the duplex bit may be newer than the rate behind valid. At full
  // duplex the two half-duplex registers are left unread.
  if (regRead(h, kRateStatus) & kFullDuplexBit) {
    s.halfDuplexCount0 = 0;
    s.halfDuplexCount1 = 0;
  } else {
    s.halfDuplexCount0 = lowByte(regRead(h, r.halfDuplexCount0));
    s.halfDuplexCount1 = lowByte(regRead(h, r.halfDuplexCount1));
  }
  return ZQ_SUCCESS;
}
