// The helpers the status, loopback, transmit phase and eye functions share:
// the rate code mask, the 10G validity test, the 4.C441 decoders and the
// two-register counter read.
#include "simphy/testing.h"
#include "status/connection.h"
#include "status/counter_pair.h"
#include "status/xs_c441.h"

namespace merrow {
namespace {

// Checks the shared status helpers directly, mostly by trying all inputs and comparing with the
// rule written as a plain condition or table. The decoders are pure functions of a register value;
// the counter read needs a bus, and there the recorded calls prove the word order.
TEST(ConnectionHelpers, RateCodeThroughTheKindsMask) {
  for (std::uint32_t bits = 0; bits < 8; ++bits) {
    // Ones surround the code in bits 3:1, so a wrong shift or mask shows.
    const auto c800 = static_cast<std::uint16_t>(0xFFF0 | bits << 1 | 1);
    EXPECT_EQ(rateCode(ZQ_TARVO, c800), bits & 3);
    for (std::uint32_t kind : {ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA})
      EXPECT_EQ(rateCode(kind, c800), bits);
  }
  // The code is bits 13:9: 0xDFFF has bit 13 clear, which leaves 0x0F.
  EXPECT_EQ(connectionCode(0xDFFF), 0x0Fu);
  EXPECT_EQ(connectionCode(0x3E00), 31u);
}

TEST(ConnectionHelpers, TenGigValidity) {
  for (std::uint32_t code = 0; code < 32; ++code)
    for (std::uint32_t rate = 0; rate < 8; ++rate) {
      EXPECT_EQ(is10GValid(ZQ_TARVO, code, rate), code == 4 && rate == 3);
      EXPECT_EQ(is10GValid(ZQ_KESH, code, rate), code == 4 && rate >= 3 && rate <= 5);
    }
}

TEST(ConnectionHelpers, XsC441Decoders) {
  // bits 15:14, bit 5 -> code: 00 3, 01 1 (bit 5: 2), 10 0, 11 4.
  const std::uint32_t code[4][2] = {{3, 3}, {1, 2}, {0, 0}, {4, 4}};
  // The counter is wider than 16 bits, since a 16-bit one would wrap to 0 and the loop would not
  // end.
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto c441 = static_cast<std::uint16_t>(v);
    ASSERT_EQ(xsC441Code(c441), code[v >> 14][(v >> 5) & 1]) << std::hex << v;
    const std::uint32_t field = (v >> 6) & 7;
    // Values 3 to 7 all read as 2.
    ASSERT_EQ(xsC441Field(c441), field > 2 ? 2 : field) << std::hex << v;
  }
}

class CounterRead : public simphy::BusTest {
 protected:
  simphy::Phy& phy = bus.add(3);
};

TEST_F(CounterRead, WordOrderFromBit13AndHighWordCut) {
  const ZQ_PortHandle h{ZQ_ULMA, 3};
  const CounterPair p{{0x1D, 0xD292}, {0x1D, 0xD293}, 0x03FF};
  phy.poke(0x1D, 0xD292, 0x1234);
  phy.poke(0x1D, 0xD293, 0xFFFF);
  for (bool highFirst : {false, true}) {
    bus.recorder().clear();
    phy.poke(0x1E, 0xC441, highFirst ? 0x2000 : 0xDFFF);
    const WordOrder order = readWordOrder(h);
    EXPECT_EQ(order, highFirst ? WordOrder::HighFirst : WordOrder::LowFirst);
    EXPECT_EQ(readCounter(h, p, order), 0x03FF1234u);
    const auto& c = bus.recorder().calls();
    // The first call is the word order read, the next two are the counter.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1].reg, highFirst ? 0xD293u : 0xD292u);
    EXPECT_EQ(c[2].reg, highFirst ? 0xD292u : 0xD293u);
  }
}

}  // namespace
}  // namespace merrow
