// The SFDP area of a part (JESD216): the SFDP header, the parameter headers
// and the basic flash parameter table, built from the part's description.
#include <algorithm>

#include "spiflash/spi_part.h"

namespace flashsim {
namespace {

constexpr uint32_t kSignature = 0x50444653;  // "SFDP" in address order
constexpr uint32_t kTableAddress = 0x30;

unsigned log2_floor(uint64_t v) {
  unsigned n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}

// A typical time as count and unit: (count + 1) x units[unit], count < 32.
template <size_t N>
uint32_t encode_time(uint64_t us, const uint64_t (&units)[N]) {
  for (uint32_t unit = 0; unit < N; ++unit) {
    uint64_t count = (us + units[unit] - 1) / units[unit];
    if (count <= 32) return unit << 5 | static_cast<uint32_t>(count == 0 ? 0 : count - 1);
  }
  return (N - 1) << 5 | 31;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> build_sfdp(const PartSpec& part_spec) {
  if (!part_spec.sfdp_area.empty())
    return {part_spec.sfdp_area.begin(), part_spec.sfdp_area.end()};
  const SfdpSpec& s = part_spec.sfdp;
  if (s.major == 0 && s.minor == 0) return {};
  const uint64_t erase_units[] = {1000, 16000, 128000, 1000000};
  const uint64_t chip_units[] = {16000, 256000, 4000000, 64000000};

  std::vector<uint32_t> dw(std::max<uint8_t>(s.dwords, 9), 0);
  const EraseOp* erase4k = nullptr;
  for (const EraseOp& e : part_spec.erases)
    if (e.opcode != 0 && e.size == 4096) erase4k = &e;
  // DWORD 1: 4 KiB erase, write granularity, status-register write enable,
  // address bytes, fast-read modes, reserved ones.
  dw[0] = (erase4k ? 0x1u | uint32_t{erase4k->opcode} << 8 : 0x3u | 0xFFu << 8) | 0x4u |
          uint32_t{s.dword1_wren_bits & 3u} << 3 | 0x1u << 16 |
          (part_spec.capacity > (16u << 20) ? 0x1u << 17 : 0) | 0x7u << 20 | 0x1FFu << 23;
  uint64_t bits = part_spec.capacity * 8;
  dw[1] = bits <= (uint64_t{1} << 31) ? static_cast<uint32_t>(bits - 1)
                                      : 0x80000000u | log2_floor(bits);
  dw[2] = 0x6B08EB44;  // 1-4-4 EBh, 1-1-4 6Bh
  dw[3] = 0xBB423B08;  // 1-1-2 3Bh, 1-2-2 BBh
  dw[4] = 0xFFFFFFEE;  // no 2-2-2 or 4-4-4
  dw[5] = 0xFF00FFFF;
  dw[6] = 0xFF00FFFF;
  uint32_t times = 0;
  for (size_t i = 0, n = 0; i < part_spec.erases.size() && n < 4; ++i) {
    const EraseOp& e = part_spec.erases[i];
    if (e.opcode == 0) continue;
    uint32_t field = log2_floor(e.size) | uint32_t{e.opcode} << 8;
    dw[7 + n / 2] |= field << (16 * (n % 2));
    times |= encode_time(e.typical_us, erase_units) << (4 + 7 * n);
    ++n;
  }
  if (s.dwords >= 10) dw[9] = times | (s.erase_multiplier & 0xFu);
  if (s.dwords >= 11) {
    uint64_t dies = part_spec.die_size ? part_spec.capacity / part_spec.die_size : 1;
    uint32_t chip = encode_time(part_spec.chip_erase_us * dies, chip_units);
    const uint64_t program_units[] = {8, 64};
    uint32_t program = encode_time(part_spec.page_program_us, program_units);
    dw[10] = 0x1u | log2_floor(part_spec.page_size) << 4 | (program & 0x3F) << 8 |
             (chip & 0x1F) << 24 | (chip >> 5) << 29;
  }
  if (s.dwords >= 12) dw[11] = 0x80000000u;  // suspend and resume not supported
  if (s.dwords >= 14)
    dw[13] = (s.legacy_status_poll ? 0x4u : 0) | (s.flag_status_poll ? 0x8u : 0) | 0x80000000u;
  if (s.dwords >= 16) dw[15] = s.dword16_sr_bits & 0x7Fu;

  uint8_t headers = s.vendor_table ? 2 : 1;
  std::vector<uint8_t> out;
  put32(out, kSignature);
  out.insert(out.end(), {s.minor, s.major, static_cast<uint8_t>(headers - 1), 0xFF});
  // Basic flash parameter table: ID 0xFF00.
  out.insert(out.end(), {0x00, s.minor, s.major, s.dwords});
  put32(out, kTableAddress | 0xFF000000u);
  uint32_t vendor_address = kTableAddress + 4u * s.dwords;
  if (s.vendor_table) {
    // 4-byte address instruction table: ID 0xFF84, two DWORDs.
    out.insert(out.end(), {0x84, 0x00, 0x01, 0x02});
    put32(out, vendor_address | 0xFF000000u);
  }
  out.resize(kTableAddress, 0xFF);
  for (size_t i = 0; i < s.dwords; ++i) put32(out, dw[i]);
  if (s.vendor_table) {
    put32(out, 0x000FFFFF);  // 4-byte forms of the read, program and erase opcodes
    put32(out, 0xDCD8525C);
  }
  return out;
}

}  // namespace flashsim
