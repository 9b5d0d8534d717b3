// Bus cost and simulated duration of burning a 2 MiB image into a GD25Q64C
// behind the MAC flash interface model.
//
// Timing model of the simulator: every 32-bit register access costs 500 ns;
// SPI bytes shift at 160 MHz / divider 16 = 10 MHz (800 ns a byte); the part
// is busy for its datasheet typical times (page program 0.6 ms, chip erase
// 20 s).  The engine's clock reads the same virtual time, so its waits spin
// on simulated time and cost no real time.
//
// Transactions are 32-bit plug-in calls.  "Status polls" are the ones spent
// waiting on a busy part: each status read that found the part busy (the
// command write, the ready read and the data read) and each ready read that
// found the interface busy.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "flashengine/clock.h"
#include "macflash/mac_flash.h"
#include "plugin_access.h"
#include "spiflash/store.h"
#include "zq_flash.h"

namespace {

constexpr uint32_t kPort = 0;
constexpr uint32_t kImageBytes = 2 * 1024 * 1024;

struct Counts {
  uint64_t transactions = 0;
  uint64_t polls = 0;
};

flashsim::SimContext *context = nullptr;
flashsim::MacFlash *mac = nullptr;
Counts counts;
uint8_t lastOpcode = 0;

Counts since(const Counts &before) {
  return {counts.transactions - before.transactions, counts.polls - before.polls};
}

void print(const char *phase, const Counts &c, uint64_t bytes) {
  const uint64_t work = c.transactions - c.polls;
  std::printf("%-8s %.4f transactions per byte without status polls (%.1f per 256 bytes), "
              "%.4f status-poll transactions per byte\n",
              phase, double(work) / double(bytes), 256.0 * double(work) / double(bytes),
              double(c.polls) / double(bytes));
}

}  // namespace

extern "C" uint32_t apiRead32(uint32_t, uint32_t reg) noexcept {
  ++counts.transactions;
  const uint32_t v = mac->read32(reg);
  if (reg == flashsim::mac::kCommand && (v & flashsim::mac::kCmdBusy)) ++counts.polls;
  // A status read that found the part still busy.
  if (reg == flashsim::mac::kData && lastOpcode == 0x05 && (v & 1)) counts.polls += 3;
  return v;
}

extern "C" void apiWrite32(uint32_t, uint32_t reg, uint32_t value) noexcept {
  ++counts.transactions;
  if (reg == flashsim::mac::kCommand && (value & flashsim::mac::kCmdStart))
    lastOpcode = value & 0xFF;
  mac->write32(reg, value);
}

uint64_t flashTicks(void) noexcept { return context->clock.now_ns() / 100; }
uint64_t flashSeconds(void) noexcept { return context->clock.now_ns() / 1'000'000'000; }
void busyWaitTicks(uint64_t ticks) noexcept { context->clock.advance(ticks * 100); }
void sleepMilliseconds(int ms) noexcept { context->clock.advance(uint64_t(ms) * 1'000'000); }

int main() {
  const flashsim::PartSpec *part_spec = flashsim::find_part("GD25Q64C");
  flashsim::SimContext ctx;
  ctx.keep_commands = false;
  std::string error;
  auto store = flashsim::Store::open(*part_spec, {}, &error);
  if (!store) {
    std::fprintf(stderr, "flash_burn: %s\n", error.c_str());
    return 1;
  }
  auto part = flashsim::make_part(*part_spec, *store, ctx);
  flashsim::MacFlash interface(ctx, *part);
  context = &ctx;
  mac = &interface;

  std::vector<uint8_t> image(kImageBytes);
  std::mt19937 rng(1);
  for (auto &b : image) b = static_cast<uint8_t>(rng());
  const uint16_t crc = crc16Bytes(image.data(), 0, kImageBytes);

  const auto wallStart = std::chrono::steady_clock::now();
  const ZQ_PortHandle target{5, kPort};
  uint16_t saved[4];
  ZQ_TakeControlOfFLASH(&target, &saved[0], &saved[1], &saved[2], &saved[3], 1, 16);
  uint32_t type = 0;
  int r = ZQ_API_DetermineFLASH_Type(&target, &type, nullptr);
  FlashParameters p{};
  if (r == 0) r = ZQ_API_GetFlashParametersForKnownFLASH(&target, type, &p);
  const uint64_t t0 = ctx.clock.now_ns();
  if (r == 0) r = ZQ_API_ChipErase(&target, &p);
  const uint64_t t1 = ctx.clock.now_ns();
  Counts before = counts;
  uint32_t written = 0;
  if (r == 0) r = ZQ_API_ProgramKnownFLASH(&target, &p, nullptr, 0, kImageBytes, image.data(),
                                           &written);
  const Counts program = since(before);
  const uint64_t t2 = ctx.clock.now_ns();
  before = counts;
  if (r == 0) r = ZQ_API_VerifyFlashImageOfKnownFLASH(&target, type, kImageBytes, image.data(),
                                                      &crc, 1);
  const Counts verify = since(before);
  const uint64_t t3 = ctx.clock.now_ns();
  ZQ_ReturnControlOfFLASH(&target, &saved[0], &saved[1], &saved[2], &saved[3]);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  const uint64_t pages = kImageBytes / part_spec->page_size;
  const double boundS = part_spec->chip_erase_us / 1e6 + pages * part_spec->page_program_us / 1e6;
  std::printf("\nGD25Q64C, 2 MiB image, divider 16: result %d, %zu rule violations\n", r,
              ctx.violations().size());
  print("program", program, kImageBytes);
  print("verify", verify, kImageBytes);
  std::printf("simulated: erase %.2f s, program %.2f s, verify %.2f s, burn %.2f s\n",
              double(t1 - t0) / 1e9, double(t2 - t1) / 1e9, double(t3 - t2) / 1e9,
              double(t3 - t0) / 1e9);
  std::printf("datasheet lower bound (chip erase %.1f s + %llu pages x %.2f ms): %.2f s\n",
              part_spec->chip_erase_us / 1e6, static_cast<unsigned long long>(pages),
              part_spec->page_program_us / 1e3, boundS);
  std::printf("wall time %.2f s, %llu plug-in calls\n", wall,
              static_cast<unsigned long long>(counts.transactions));
  return r == 0 ? 0 : 1;
}
