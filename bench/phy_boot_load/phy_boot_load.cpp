// MDIO accesses per image byte of a gang boot load (a 16 KiB instruction
// section and a 48 KiB data section) into 1, 4 and 16 simulated PHYs, and
// the time they take on a 2.5 MHz management bus (51.2 us an access).  The
// image crosses the bus once whatever the number of PHYs; only a few
// accesses a PHY are added.
#include <cstdio>
#include <random>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/bus.h"
#include "simphy/memory.h"

namespace {

constexpr std::uint32_t kGang = 0x1F;
constexpr std::uint32_t kPage = 1, kBase = kPage * 0x1000;
constexpr std::uint32_t kInstrOffset = 0x1000, kInstrLength = 16 * 1024;
constexpr std::uint32_t kDataOffset = kInstrOffset + kInstrLength, kDataLength = 48 * 1024;
constexpr std::uint32_t kBody = kBase + kDataOffset + kDataLength;

void le24(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v) {
  for (int k = 0; k < 3; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A KESH-layout image: header at page x 4096 + 0x300, offsets from page x 4096.
std::vector<std::uint8_t> image() {
  std::vector<std::uint8_t> b(kBody + 2);
  std::mt19937 rng(1);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  b[8] = kPage;
  b[9] = 0;
  const std::uint32_t header = kBase + 0x300;
  le24(b, header + 4, kInstrOffset);
  le24(b, header + 7, kInstrLength);
  le24(b, header + 10, kDataOffset);
  le24(b, header + 13, kDataLength);
  std::uint16_t crc = 0;
  for (std::uint32_t i = 0; i < kBody; ++i) crc = simphy::crc16Xmodem(crc, b[i]);
  b[kBody] = static_cast<std::uint8_t>(crc >> 8);
  b[kBody + 1] = static_cast<std::uint8_t>(crc);
  return b;
}

int load(const std::vector<std::uint8_t>& img, std::uint32_t phys) {
  simphy::Bus bus;
  std::vector<ZQ_PortHandle> handles;
  for (std::uint32_t a = 0; a < phys; ++a) {
    bus.add(a);
    handles.push_back({ZQ_KESH, a});
  }
  std::vector<const ZQ_PortHandle*> ports;
  for (const auto& h : handles) ports.push_back(&h);
  std::vector<std::uint32_t> prov(phys, 0);
  std::vector<ZQ_ReturnCode> codes(phys);
  const std::uint32_t size = static_cast<std::uint32_t>(img.size());
  const ZQ_PortHandle gang{ZQ_KESH, kGang};
  const ZQ_ReturnCode r = ZQ_API_WriteBootLoadImage(ports.data(), phys, prov.data(), codes.data(),
                                                    &size, img.data(), kGang, &gang);
  if (r != ZQ_SUCCESS || !bus.violations().empty()) {
    std::printf("load into %u PHYs failed: %d\n%s", phys, r, bus.violations().text().c_str());
    return 1;
  }
  const std::size_t accesses = bus.recorder().registerCalls();
  const double loaded = kInstrLength + kDataLength;
  std::printf(
      "%2u PHYs: %7zu accesses  %.4f per loaded byte  %zu beyond 0.75 a byte  %.2f s at "
      "2.5 MHz\n",
      phys, accesses, accesses / loaded, accesses - std::size_t(0.75 * loaded),
      double(bus.clock().nowNs()) / 1e9);
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> img = image();
  int failed = 0;
  for (std::uint32_t phys : {1u, 4u, 16u}) failed |= load(img, phys);
  return failed;
}
