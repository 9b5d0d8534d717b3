// MDIO accesses per programmed and per verified byte of a 512 KiB image
// written through libmerrowxcvr over the PHY's NVR interface, and the time
// they imply on a 2.5 MHz management bus.
//
// Timing model of the simulation: every clause-45 access costs 51.2 us (an
// address frame and a data frame of 64 bits each at 2.5 MHz); an NVR
// transfer keeps the interface busy for its bytes' time at the model's
// default SPI clock (10 MHz), so it has ended before the next access; the
// part is busy for its datasheet typical times (W25Q32JV: page program
// 0.4 ms, chip erase 10 s) on the same virtual clock, which the library's
// clocks read.  A broken rule of the model fails the run.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/bus.h"
#include "simphy/nvr_flash.h"
#include "spiflash/part_spec.h"
#include "spiflash/store.h"

namespace {

constexpr std::uint32_t kImageBytes = 512 * 1024;
constexpr double kAccessSeconds = 51.2e-6;

struct Phase {
  std::size_t accesses = 0;
  std::size_t statusRounds = 0;  // read-status commands issued
  double virtualSeconds = 0;
};

class Meter {
 public:
  explicit Meter(simphy::Bus& bus) : bus_(bus) {}
  template <class Work>
  Phase run(Work&& work) {
    bus_.recorder().clear();
    const std::uint64_t start = bus_.clock().nowNs();
    work();
    Phase p;
    p.accesses = bus_.recorder().registerCalls();
    p.statusRounds = bus_.recorder().countWrites(0x1E, simphy::nvr::kCommand, 0x8005);
    p.virtualSeconds = double(bus_.clock().nowNs() - start) / 1e9;
    bus_.recorder().clear();
    return p;
  }

 private:
  simphy::Bus& bus_;
};

void print(const char* what, const Phase& p, std::uint32_t bytes) {
  const double perByte = double(p.accesses) / bytes;
  std::printf("%-30s %9zu accesses  %.4f per byte  (%zu status rounds, %.4f per byte without "
              "them)  %.1f s at 2.5 MHz\n",
              what, p.accesses, perByte, p.statusRounds,
              double(p.accesses - 3 * p.statusRounds) / bytes, p.accesses * kAccessSeconds);
}

int fail(const char* what, int result) {
  std::fprintf(stderr, "phy_flash: %s gave %d\n", what, result);
  return 1;
}

}  // namespace

int main() {
  // The monotonic clock runs on simulated time here; the wall clock does not.
  const auto wallStart = std::chrono::system_clock::now();
  simphy::Bus bus;
  simphy::Phy& phy = bus.add(0);
  flashsim::SimContext ctx;
  ctx.keep_commands = false;
  const flashsim::PartSpec& part_spec = *flashsim::find_part("W25Q32JV");
  std::string error;
  auto store = flashsim::Store::open(part_spec, {}, &error);
  if (!store) return fail(error.c_str(), 0);
  auto part = flashsim::make_part(part_spec, *store, ctx);
  simphy::NvrFlashConfig config;
  config.requireHalt = true;
  simphy::NvrFlash nvr(phy, ctx, *part, config);
  phy.poke(0x1E, simphy::nvr::kProcessor, 0x40);

  std::vector<std::uint8_t> image(kImageBytes);
  std::mt19937 rng(1);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  const std::uint16_t crc = calculateCRC(image.data(), 0, kImageBytes);

  std::printf("phy_flash: %u-byte image, simulated W25Q32JV behind the NVR interface (kind 3)\n",
              kImageBytes);
  std::printf("timing model: 51.2 us per MDIO access; NVR transfers at a 10 MHz SPI clock; part "
              "busy for its datasheet typical times on the same virtual clock\n");

  Meter meter(bus);
  ZQ_PortHandle h{ZQ_PIRN, 0};
  std::uint16_t s[4] = {};
  std::uint32_t type = 0, written = 0;
  FlashParameters p;
  int r = 0;
  ZQ_TakeControlOfFLASH(&h, &s[0], &s[1], &s[2], &s[3], 1, 16);
  const Phase detect = meter.run([&] { r = ZQ_API_DetermineFLASH_Type(&h, &type, nullptr); });
  if (r) return fail("detection", r);
  ZQ_API_GetFlashParametersForKnownFLASH(&h, type, &p);
  const Phase erase = meter.run([&] { r = ZQ_API_ChipErase(&h, &p); });
  if (r) return fail("chip erase", r);
  const Phase program = meter.run([&] {
    r = ZQ_API_ProgramKnownFLASH(&h, &p, nullptr, 0, kImageBytes, image.data(), &written);
  });
  if (r) return fail("program", r);
  const Phase verify = meter.run(
      [&] { r = ZQ_API_VerifyFlashImageOfKnownFLASH(&h, type, kImageBytes, image.data(), &crc); });
  if (r) return fail("verify", r);
  ZQ_PortHandle kesh{ZQ_KESH, 0};
  const Phase verifyWords = meter.run([&] {
    r = ZQ_API_VerifyFlashImageOfKnownFLASH(&kesh, type, kImageBytes, image.data(), &crc);
  });
  if (r) return fail("word-by-word verify", r);
  ZQ_ReturnControlOfFLASH(&h, &s[0], &s[1], &s[2], &s[3]);

  std::printf("%-30s %9zu accesses\n", "detection", detect.accesses);
  std::printf("%-30s %9zu accesses  %.1f s virtual (flash-bound)\n", "chip erase", erase.accesses,
              erase.virtualSeconds);
  print("program", program, kImageBytes);
  print("verify", verify, kImageBytes);
  print("verify, KESH word by word", verifyWords, kImageBytes);

  // The firmware update tool's one call, whole.
  std::vector<std::uint8_t> file = image;
  file.push_back(static_cast<std::uint8_t>(crc >> 8));
  file.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  const std::uint32_t size = static_cast<std::uint32_t>(file.size());
  const Phase whole =
      meter.run([&] { r = ZQ_API_WriteAndVerifyFlashImage(&h, &size, file.data()); });
  if (r) return fail("ZQ_API_WriteAndVerifyFlashImage", r);
  std::printf("%-30s %9zu accesses  %.1f s virtual in all  %.1f s of them on the bus\n",
              "ZQ_API_WriteAndVerifyFlashImage", whole.accesses, whole.virtualSeconds,
              whole.accesses * kAccessSeconds);
  std::printf("%-30s %9llu\n", "interface busy reads",
              static_cast<unsigned long long>(ctx.counters.busy_interface_reads));
  if (!ctx.violations().empty()) {
    std::fprintf(stderr, "phy_flash: the model recorded %zu broken rules, the first: %s\n",
                 ctx.violations().size(), ctx.violations().front().text.c_str());
    return 1;
  }
  std::printf("simulator wall time %.2f s\n",
              std::chrono::duration<double>(std::chrono::system_clock::now() - wallStart).count());
  return 0;
}
