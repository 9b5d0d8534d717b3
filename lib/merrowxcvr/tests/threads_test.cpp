// The library keeps no shared state: eight threads, each on a PHY of its own,
// run a mix of status, configuration, alarm, memory and MACsec calls at once,
// and each PHY sees the very accesses it sees when the same calls run on one
// thread.  Run in the thread sanitizer tree, a race in the library is
// reported there.  None of these calls allocates.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "merrowxcvr.h"
#include "quillet.h"
#include "simphy/bus.h"
#include "simphy/macsec.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 30;

std::uint32_t addressOf(int thread) { return 3 + 2u * static_cast<std::uint32_t>(thread); }

// Each PHY with its MACsec tables and counts of its own.
struct Phys {
  explicit Phys(simphy::Bus& bus) {
    for (int t = 0; t < kThreads; ++t) {
      simphy::Phy& phy = bus.add(addressOf(t));
      phy.poke(0x07, 0xC810, static_cast<std::uint16_t>(2 + t % 4));  // a connection code
      phy.poke(0x1E, 0xFC00, static_cast<std::uint16_t>(t));           // alarm summary
      auto& tables = macsec.emplace_back(std::make_unique<simphy::MacsecTables>(phy));
      for (unsigned e = 0; e < 12 * 32; ++e)
        tables->setCounter(simphy::MacsecTables::Block::Ingress, e, 1000ull * t + e);
    }
  }
  std::vector<std::unique_ptr<simphy::MacsecTables>> macsec;
};

// The calls of one thread, with what each must give.
void mix(int thread) {
  const ZQ_PortHandle h{static_cast<std::uint32_t>(ZQ_ULMA + thread % 3), addressOf(thread)};
  for (int round = 0; round < kRounds; ++round) {
    ZQ_ConnectionStatus status;
    EXPECT_EQ(ZQ_API_GetConnectionStatus(&h, &status), ZQ_SUCCESS);
    ZQ_Configuration config;
    EXPECT_EQ(ZQ_API_GetConfiguration(&h, &config), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_SetConfiguration(&h, &config), ZQ_SUCCESS);
    ZQ_AlarmStatus alarms;
    EXPECT_EQ(ZQ_API_GetAlarmStatus(&h, &alarms), ZQ_SUCCESS);

    std::array<std::uint8_t, 7> data, back{};
    for (std::size_t k = 0; k < data.size(); ++k)
      data[k] = static_cast<std::uint8_t>(thread * 31 + round * 7 + k);
    const std::uint32_t at = 0x3FFE0101 + 16u * static_cast<std::uint32_t>(round);
    EXPECT_EQ(ZQ_API_MemoryWrite(&h, data.data(), data.size(), at), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_MemoryRead(&h, back.data(), back.size(), at), ZQ_SUCCESS);
    EXPECT_EQ(back, data);

    const auto index = static_cast<std::uint16_t>(round % 32);
    ZQ_EgressSARecord sa{{static_cast<std::uint32_t>(thread), static_cast<std::uint32_t>(round),
                          0xC0FFEE00u + index, 1, 0, 1}},
        saBack{};
    EXPECT_EQ(ZQ_API_SetEgressSARecord(&h, &sa, index), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_GetEgressSARecord(&h, &saBack, index), ZQ_SUCCESS);
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(saBack.field), std::end(saBack.field)),
              std::vector<std::uint32_t>(std::begin(sa.field), std::end(sa.field)));
    ZQ_IngressSACounters counters;
    EXPECT_EQ(ZQ_API_GetIngressSACounters(&h, &counters, index), ZQ_SUCCESS);
    EXPECT_EQ(counters.counter[0], 1000u * thread + 12u * index);
    ZQ_IngressPreClassRecord pre{};
    pre.field[0] = static_cast<std::uint32_t>(thread);
    EXPECT_EQ(ZQ_API_SetIngressPreClassRecord(&h, &pre, static_cast<std::uint16_t>(round % 48)),
              ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_ClearEgressCounters(&h), ZQ_SUCCESS);
  }
}

// Each PHY's hook calls, in order, as text.
std::map<std::uint32_t, std::vector<std::string>> logsByPhy(simphy::Bus& bus) {
  std::map<std::uint32_t, std::vector<std::string>> out;
  for (const simphy::HookCall& c : bus.recorder().calls()) out[c.phyAddress].push_back(describe(c));
  return out;
}

TEST(MerrowThreads, CallsOnDifferentPhysShareNothing) {
  std::map<std::uint32_t, std::vector<std::string>> alone;
  {
    simphy::Bus bus;
    Phys phys(bus);
    for (int t = 0; t < kThreads; ++t) mix(t);
    EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
    alone = logsByPhy(bus);
  }
  ASSERT_EQ(alone.size(), static_cast<std::size_t>(kThreads));

  simphy::Bus bus;
  Phys phys(bus);
  const std::size_t allocations = quillet_allocation_count();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(mix, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(quillet_allocation_count(), allocations);
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
  const auto together = logsByPhy(bus);
  for (const auto& [address, log] : alone) {
    ASSERT_TRUE(together.count(address)) << address;
    EXPECT_EQ(together.at(address), log) << "PHY " << address;
  }
}

}  // namespace
