// A standard SPI NOR part: status register 05h (WIP bit 0, WEL bit 1,
// block-protect bits), write enable 06h, page program 02h within one page,
// unit and chip erases, reads 03h/0Bh, SFDP 5Ah, and the part's extras
// (35h, 70h flag status, 50h volatile status write enable, the extended
// address register, die erase).  An opcode the part does not decode is
// ignored, as on the real part, and recorded as a violation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "part_base.h"

namespace flashsim {
namespace {

// Models a standard NOR part in two steps per command: on_byte answers each byte and only collects
// program data, then on_end checks the finished command and does its work. Erases, programs,
// non-volatile status writes and extended address writes need the wel_ latch, which an earlier,
// separate 06h command sets. Contents change at once in the store, and start_busy then supplies
// the duration that the status reads report. The optional commands follow the part's spec: an
// extra that the spec does not enable reads as FFh and ends in unknown_command.
enum : uint8_t {
  kWriteStatus = 0x01, kProgram = 0x02, kRead = 0x03, kWriteDisable = 0x04, kReadStatus = 0x05,
  kWriteEnable = 0x06, kFastRead = 0x0B, kRead15 = 0x15, kReadStatus2 = 0x35,
  kVolatileEnable = 0x50, kSfdp = 0x5A, kFlagStatus = 0x70, kReadId = 0x9F, kDieErase = 0xC4,
  kWriteExtAddr = 0xC5, kReadExtAddr = 0xC8,
};

class NorFlash final : public PartBase {
 public:
  NorFlash(const PartSpec& part_spec, Store& store, SimContext& ctx)
      : PartBase(part_spec, store, ctx), sfdp_(build_sfdp(part_spec)) {
    power_cycle();
  }

  // Reloading sr1_ from the store discards a volatile status write, while a non-volatile one
  // survives because end_write_status also saved it there.
  void power_cycle() override {
    clear_busy();
    wel_ = false;
    volatile_enable_ = false;
    sr1_ = store_.nv().sr1;
    ext_addr_ = 0;
  }

 private:
  uint8_t status1() const {
    // WEL stays set until the operation it enabled has finished.
    return static_cast<uint8_t>((sr1_ & ~0x03) | (wel_ || busy() ? 0x02 : 0) | (busy() ? 0x01 : 0));
  }

  bool allowed_while_busy(uint8_t op) const override {
    return op == kReadStatus || (op == kReadStatus2 && spec_.has_sr2) ||
           (op == kFlagStatus && spec_.flag_status);
  }

  // Zero entries in the table are unused slots, so a command with opcode 00h must not match one.
  // The result points into spec_, and nullptr lets on_end go on to the other commands.
  const EraseOp* unit_erase(uint8_t op) const {
    for (const EraseOp& e : spec_.erases)
      if (e.opcode != 0 && e.opcode == op) return &e;
    return nullptr;
  }
  bool is_chip_erase(uint8_t op) const {
    return op != 0 && std::find(spec_.chip_erase_opcodes.begin(), spec_.chip_erase_opcodes.end(),
                                op) != spec_.chip_erase_opcodes.end();
  }

  // The register supplies bits 31:24: with ext_addr_ 1, the sent address 001000h becomes
  // 01001000h. Other parts use the 24 sent bits alone.
  uint64_t full_address(uint32_t a24) const {
    return spec_.extended_address ? (uint64_t{ext_addr_} << 24 | a24) : a24;
  }

  uint8_t on_byte(uint64_t index, uint8_t mosi) override {
    uint8_t op = opcode();
    if (index == 0) {
      // Clears what an earlier program left behind; otherwise its bytes would be programmed again
      // into the new page.
      if (op == kProgram) std::fill(page_data_.begin(), page_data_.end(), -1);
      return 0xFF;
    }
    switch (op) {
      case kReadId:
        if (spec_.id_length == 0) return 0xFF;
        return index - 1 < spec_.id_length ? spec_.id[index - 1] : 0x00;
      case kRead15:
        if (spec_.answer15_length == 0) return 0xFF;
        return spec_.answer15[(index - 1) % spec_.answer15_length];
      case kReadStatus:
        return status1();
      case kReadStatus2:
        return spec_.has_sr2 ? store_.nv().sr2 : 0xFF;
      case kFlagStatus:
        return spec_.flag_status ? (busy() ? 0x00 : 0x80) : 0xFF;
      case kReadExtAddr:
        return spec_.extended_address ? ext_addr_ : 0xFF;
      case kRead:
        return index < 4 ? 0xFF : read_array(full_address(address24()) + (index - 4));
      case kFastRead:
        // Opcode, three address bytes and one dummy byte take indexes 0 to 4, so data begin at 5;
        // 03h has no dummy byte and begins at 4.
        return index < 5 ? 0xFF : read_array(full_address(address24()) + (index - 5));
      case kSfdp:
        if (sfdp_.empty() || index < 5) return 0xFF;
        {
          uint64_t a = address24() + (index - 5);
          return a < sfdp_.size() ? sfdp_[a] : 0xFF;
        }
      case kProgram:
        if (index >= 4) {
          uint32_t page = spec_.page_size;
          uint64_t start = address24() % page;
          // Data past the page end wrap to its start and overwrite what was sent earlier. With a
          // 256-byte page, 260 bytes from offset 10h put the last four into 10h to 13h, over the
          // first four.
          page_data_[(start + (index - 4)) % page] = mosi;
        }
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  bool need_write_enable(const char* what) {
    if (wel_) return true;
    ctx_.violate(Rule::no_write_enable, std::string(what) + " without WEL set (06h first)");
    return false;
  }

  void malformed(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: opcode %02Xh with %llu bytes", what, opcode(),
                  static_cast<unsigned long long>(count()));
    ctx_.violate(Rule::malformed_command, text);
  }

  // Bytes [start, start + size) covered by the block-protect bits.
  bool protected_range(uint64_t start, uint64_t size) const {
    unsigned bp = 0, bit = 0;
    // Packs the masked bits into one number, lowest first, even if the mask has gaps. With mask
    // 1Ch and sr1_ 0Ch, bits 2 and 3 give bp = 3.
    for (unsigned i = 0; i < 8; ++i)
      if (spec_.bp_mask & (1u << i)) bp |= ((sr1_ >> i) & 1u) << bit++;
    if (bp == 0) return false;
    // Each step of bp doubles the protected length from 64 KiB, so bp = 3 covers 256 KiB; the
    // length is capped at the whole part.
    uint64_t len = std::min<uint64_t>(spec_.capacity, uint64_t{64 * 1024} << (bp - 1));
    // Bit 5 selects the bottom of the array only on parts where a status write can change it;
    // elsewhere the range lies at the top.
    bool bottom = (spec_.sr_writable & 0x20) && (sr1_ & 0x20);
    uint64_t lo = bottom ? 0 : spec_.capacity - len, hi = lo + len;
    // Both ranges exclude their end, so touching is not overlapping. On a 16 MiB part with bp = 1,
    // a 64 KiB erase at FE0000h ends where protection begins and is allowed. One shared byte
    // refuses the whole operation.
    return start < hi && start + size > lo;
  }

  void erase(uint64_t start, uint64_t size, uint64_t typical_us) {
    // The latch is used up even when protection refuses the erase; in that case the part does not
    // go busy either.
    wel_ = false;
    if (protected_range(start, size)) {
      ctx_.trace("note: erase of 0x%llx+0x%llx refused: protected by status 0x%02x",
                 static_cast<unsigned long long>(start), static_cast<unsigned long long>(size), sr1_);
      return;
    }
    std::span<uint8_t> a = store_.array();
    for (uint64_t i = start; i < start + size; ++i)
      if (!ctx_.faults.unerased(i)) a[i] = 0xFF;
    start_busy(typical_us);
  }

  void end_program() {
    if (count() < 4) return malformed("program without a whole address");
    if (!need_write_enable("page program")) return;
    wel_ = false;
    uint64_t data = count() - 4;
    // An address without data still consumes the latch but changes nothing and starts no busy
    // time.
    if (data == 0) return;
    uint32_t page = spec_.page_size;
    uint64_t address = full_address(address24()) % spec_.capacity;
    uint64_t base = address - address % page;
    if (address % page + data > page) {
      char text[96];
      std::snprintf(text, sizeof text, "%llu bytes at 0x%llx run past the page end 0x%llx",
                    static_cast<unsigned long long>(data), static_cast<unsigned long long>(address),
                    static_cast<unsigned long long>(base + page));
      ctx_.violate(Rule::page_crossing, text);
    }
    // Protection is tested for the whole page, since wrapped data can land anywhere in it. A page
    // crossing is only recorded above, and the wrapped bytes are still programmed.
    if (protected_range(base, page)) {
      ctx_.trace("note: program at 0x%llx refused: protected by status 0x%02x",
                 static_cast<unsigned long long>(address), sr1_);
      return;
    }
    std::span<uint8_t> a = store_.array();
    for (uint32_t i = 0; i < page; ++i) {
      if (page_data_[i] < 0) continue;
      uint8_t& c = a[base + i];
      // Programming can only clear bits: F0h programmed with 3Ch leaves 30h. Setting bits again
      // takes an erase.
      c = ctx_.faults.programmed(base + i, c, static_cast<uint8_t>(c & page_data_[i]));
    }
    start_busy(spec_.page_program_us);
  }

  void end_write_status() {
    if (count() < 2) return malformed("status write without data");
    const std::vector<uint8_t>& b = bytes();
    // Bits outside sr_writable keep their present value: with FCh writable and sr1_ 00h, writing
    // FFh gives FCh.
    uint8_t value = static_cast<uint8_t>((sr1_ & ~spec_.sr_writable) | (b[1] & spec_.sr_writable));
    // This path needs no latch and leaves wel_ alone, does not touch the store, and starts no busy
    // time. The enable lasts for one status write.
    if (volatile_enable_) {  // after 50h: the volatile copy only, at once
      volatile_enable_ = false;
      sr1_ = value;
      return;
    }
    if (!need_write_enable("status register write")) return;
    wel_ = false;
    sr1_ = value;
    store_.nv().sr1 = value;
    if (b.size() >= 3 && spec_.has_sr2) store_.nv().sr2 = b[2];
    start_busy(spec_.status_write_us);
  }

  // Commands that only clock data out: nothing happens at their end.
  bool decodes_read(uint8_t op) const {
    switch (op) {
      case kRead: case kFastRead: case kReadStatus:
        return true;
      case kReadId:
        return spec_.id_length != 0;
      case kRead15:
        return spec_.answer15_length != 0;
      case kSfdp:
        return !sfdp_.empty();
      case kReadStatus2:
        return spec_.has_sr2;
      case kFlagStatus:
        return spec_.flag_status;
      case kReadExtAddr:
        return spec_.extended_address;
      default:
        return false;
    }
  }

  void on_end() override {
    uint8_t op = opcode();
    if (op == kWriteEnable || op == kWriteDisable || op == kVolatileEnable) {
      if (op == kVolatileEnable && !spec_.volatile_sr_enable) return unknown_command();
      // The length is checked before any state changes, here and in the commands below, so a
      // malformed command leaves wel_ as it was.
      if (count() != 1) return malformed("one-byte command with more bytes");
      if (op == kWriteEnable) wel_ = true;
      if (op == kWriteDisable) wel_ = false;
      if (op == kVolatileEnable) volatile_enable_ = true;
      return;
    }
    if (op == kWriteStatus) return end_write_status();
    if (op == kProgram) return end_program();
    if (const EraseOp* e = unit_erase(op)) {
      if (count() != 4) return malformed("erase without exactly 3 address bytes");
      if (!need_write_enable("erase")) return;
      uint64_t a = full_address(address24()) % spec_.capacity;
      // Any address inside the unit selects it: with a 4 KiB unit, 1234h erases from 1000h.
      return erase(a - a % e->size, e->size, e->typical_us);
    }
    if (is_chip_erase(op)) {
      if (count() != 1) return malformed("chip erase followed by more bytes");
      if (!need_write_enable("chip erase")) return;
      return erase(0, spec_.capacity, spec_.chip_erase_us);
    }
    if (op == kDieErase && spec_.die_size != 0) {
      if (count() != 4) return malformed("die erase without exactly 3 address bytes");
      if (!need_write_enable("die erase")) return;
      uint64_t a = full_address(address24()) % spec_.capacity;
      uint64_t dies = spec_.capacity / spec_.die_size;
      // The chip erase time is shared equally among the dies, so one of two dies takes half of it.
      return erase(a - a % spec_.die_size, spec_.die_size, spec_.chip_erase_us / dies);
    }
    if (op == kWriteExtAddr && spec_.extended_address) {
      if (count() != 2) return malformed("extended address write without one data byte");
      if (!need_write_enable("extended address write")) return;
      wel_ = false;
      // Keeps only the bits that select an existing 16 MiB segment, for a power-of-two capacity:
      // 64 MiB gives mask 3, so writing 05h stores 01h.
      ext_addr_ = static_cast<uint8_t>(bytes()[1] & ((spec_.capacity >> 24) - 1));
      return;
    }
    // A die erase or extended address write that the spec does not enable also arrives here and
    // counts as unknown.
    if (!decodes_read(op)) unknown_command();
  }

  std::vector<uint8_t> sfdp_;
  // Indexed by offset within the page, so page_size must not exceed the 4096 entries. The type is
  // wider than a byte so that -1 stays distinct from a sent FFh.
  std::array<int16_t, 4096> page_data_{};  // data of the page program, -1 = not sent
  bool wel_ = false;
  bool volatile_enable_ = false;
  uint8_t sr1_ = 0;  // status register 1 in effect (volatile copy)
  uint8_t ext_addr_ = 0;
};

}  // namespace

// Stays outside the unnamed namespace because make_part in dataflash.cpp calls it through its own
// declaration; the two signatures must change together or linking fails.
std::unique_ptr<SpiPart> make_nor_flash(const PartSpec& part_spec, Store& store, SimContext& ctx) {
  return std::make_unique<NorFlash>(part_spec, store, ctx);
}

}  // namespace flashsim
