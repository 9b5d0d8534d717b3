// Drives a whole erase, program and read-back of 2 MiB through the simulated
// MAC flash interface (the way a flash programmer does: 4-byte transfers with
// chip select held across each page, status polls until ready) and prints
// one figure a line: register accesses, SPI bytes, simulated time and the
// wall time the simulator needed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "macflash/mac_flash.h"

using namespace flashsim;

namespace {

constexpr uint32_t kSize = 2u << 20;

struct Driver {
  MacFlash& mac;

  // The count goes in first because writing the command register starts the transfer, which uses
  // the count already set. Inside this struct mac::kCount still names the namespace, since lookup
  // before :: ignores the member mac.
  void command(uint32_t word1, uint32_t word2) {
    mac.write32(mac::kCount, word2);
    mac.write32(mac::kCommand, word1);
  }
  void wait_ready() {
    // This leaves 0x0100 in the count register, so the loop repeats only the command word, and
    // callers must set their own count afterwards.
    command(0x8005, 0x0100);
    while (mac.read32(mac::kData) & 1) mac.write32(mac::kCommand, 0x8005);
  }
  void write_enable() { command(0x8006, 0); }
};

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "W25Q32JV";
  const PartSpec* part_spec = find_part(name);
  if (!part_spec || part_spec->family != Family::nor) {
    std::fprintf(stderr, "usage: %s [NOR part name]\n", argv[0]);
    return 2;
  }
  SimContext ctx;
  ctx.keep_commands = false;
  std::string error;
  auto store = Store::open(*part_spec, {}, &error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto part = make_part(*part_spec, *store, ctx);
  MacFlash mac(ctx, *part);
  Driver d{mac};
  std::vector<uint8_t> image(kSize);
  // The product wraps modulo 2^32 and its top byte is kept: i = 1 gives 0x9E, i = 2 gives 0x3C and
  // i = 3 gives 0xDA.
  for (uint32_t i = 0; i < kSize; ++i) image[i] = static_cast<uint8_t>(i * 2654435761u >> 24);

  auto start = std::chrono::steady_clock::now();
  mac.write32(mac::kControl, 2);
  mac.write32(mac::kClock, 0x110);
  d.write_enable();
  mac.write32(mac::kAddress, 0);
  d.command(0x8001, 1);
  d.wait_ready();
  // A NOR part drops its write enable when a write or erase completes, so each such command needs
  // a new one.
  d.write_enable();
  d.command(0x80C7, 0);
  d.wait_ready();
  // An absolute clock reading, so the setup writes before the erase count towards it too.
  uint64_t erase_ns = ctx.clock.now_ns();
  // The page size must divide kSize and be a multiple of 4, or last is never true and the image
  // index can overrun.
  for (uint32_t page = 0; page < kSize; page += part_spec->page_size) {
    d.write_enable();
    // Set again for each page because write_enable() and wait_ready() both overwrite the count.
    mac.write32(mac::kCount, 0x0403);
    mac.write32(mac::kAddress, page);
    for (uint32_t i = 0; i < part_spec->page_size; i += 4) {
      const uint8_t* b = &image[page + i];
      // Lowest address in the low byte: the first word, 00 9E 3C DA, becomes 0xDA3C9E00. The cast
      // keeps a top byte of 0x80 or more from overflowing a signed int.
      mac.write32(mac::kData, b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
      bool last = i + 4 == part_spec->page_size;
      // Bit 0x400 holds chip select; with 256-byte pages it is clear only at i = 252, which ends
      // the page.
      mac.write32(mac::kCommand, last ? 0xC002 : 0xC402);
      mac.read32(mac::kCommand);
    }
    d.wait_ready();
  }
  uint64_t program_ns = ctx.clock.now_ns() - erase_ns;
  mac.write32(mac::kCount, 0x0403);
  mac.write32(mac::kAddress, 0);
  uint32_t mismatches = 0;
  for (uint32_t i = 0; i < kSize; i += 4) {
    // The address was set once, so chip select stays held over the whole image until the last
    // word.
    mac.write32(mac::kCommand, i + 4 == kSize ? 0x8003 : 0x8403);
    uint32_t word = mac.read32(mac::kData);
    // Counts differing bytes, not words, undoing the packing used for programming.
    for (int k = 0; k < 4; ++k) mismatches += static_cast<uint8_t>(word >> (8 * k)) != image[i + k];
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const Counters& n = ctx.counters;
  std::printf("part %s\n", part_spec->name.data());
  std::printf("bytes %u\n", kSize);
  std::printf("register_reads %llu\n", static_cast<unsigned long long>(n.reg_reads));
  std::printf("register_writes %llu\n", static_cast<unsigned long long>(n.reg_writes));
  std::printf("transfers %llu\n", static_cast<unsigned long long>(n.transfers));
  std::printf("spi_bytes %llu\n", static_cast<unsigned long long>(n.spi_bytes));
  std::printf("simulated_erase_s %.3f\n", erase_ns / 1e9);
  std::printf("simulated_program_s %.3f\n", program_ns / 1e9);
  std::printf("simulated_total_s %.3f\n", ctx.clock.now_ns() / 1e9);
  std::printf("wall_s %.3f\n", wall);
  std::printf("register_accesses_per_s %.0f\n", (n.reg_reads + n.reg_writes) / wall);
  std::printf("mismatches %u\n", mismatches);
  std::printf("violations %zu\n", ctx.violations().size());
  // Wrong data or a broken model rule fails the run, whatever the timings.
  return mismatches == 0 && ctx.violations().empty() ? 0 : 1;
}
