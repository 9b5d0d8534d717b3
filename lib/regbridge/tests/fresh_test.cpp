// The plug-in before any adapter has been opened in the process: the MDIO
// descriptor table is empty.  A program of its own, so that no earlier test
// has opened an adapter.
#include "mdio_fixture.h"

namespace {

TEST(BeforeAnyOpen, EmptyDescriptorTable) {
  pcidouble::Scenario s;
  s.functions = pcidouble::functions_of({regtest::kVendor});
  pcidouble::reset(s);
  ASSERT_EQ(HW_Initialize(), 1u);
  for (uint32_t type = 4; type <= 19; ++type) EXPECT_EQ(HW_GetDeviceParameters(0, type), 0u) << type;
  uint16_t value = 0x5A5A;
  std::string printed = regtest::stdout_of(
      [&] { EXPECT_EQ(ReadPhyRegister16(0, 2, 0x1E, 0x20, &value), 3u); });
  EXPECT_EQ(printed, "Error: No MDIO en control");
  EXPECT_EQ(value, 0x5A5A);
  EXPECT_EQ(pcidouble::calls().read_bar + pcidouble::calls().write_bar, 0);
  HW_Close();
  // Not initialised at all: no adapter to run on.
  EXPECT_EQ(ReadPhyRegister16(0, 2, 0x1E, 0x20, &value), 35u);
  EXPECT_EQ(WritePhyRegister16(0, 2, 0x1E, 0x20, 1), 35u);
}

}  // namespace
