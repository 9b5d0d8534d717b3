// An AT45 DataFlash part: status D7h (bit 7 ready, bits 5:2 density, bit 0
// power-of-two pages), two SRAM page buffers, page/block/sector/chip erase,
// programming through a buffer, page-to-buffer transfer (53h/55h), auto page
// rewrite (58h/59h: address only, the page is rewritten with its own data),
// continuous array reads, and the page-size configuration 3Dh 2Ah 80h A6h/A7h
// (E parts at once, D parts one-time and only after a power cycle).  There is
// no write-enable latch.  The E series adds 02h (program through buffer 1
// without erase, only the bytes sent) and 01h; a D part does not decode them.
//
// In standard page mode (264 or 528 bytes) an address is page << (b + 1) |
// byte, b the binary page size exponent; in power-of-two mode it is linear.
#include <algorithm>
#include <array>
#include <cstdio>

#include "part_base.h"

namespace flashsim {
namespace {

enum : uint8_t {
  kProgramNoErase = 0x02, kArrayRead = 0x03, kWriteEnable = 0x06, kArrayReadFast = 0x0B,
  kArrayReadLow = 0x01, kConfigure = 0x3D, kBlockErase = 0x50, kRewrite1 = 0x58,
  kRewrite2 = 0x59, kSectorErase = 0x7C, kPageErase = 0x81, kProgramBuf1 = 0x82,
  kProgramBuf2 = 0x85, kBufToPage1 = 0x83, kBufToPage2 = 0x86, kBufToPageNoErase1 = 0x88,
  kBufToPageNoErase2 = 0x89, kBufWrite1 = 0x84, kBufWrite2 = 0x87, kBufRead1 = 0xD4,
  kBufRead2 = 0xD6, kBufRead1Slow = 0xD1, kBufRead2Slow = 0xD3, kPageRead = 0xD2,
  kChipErase = 0xC7, kReadId = 0x9F, kStatus = 0xD7, kPageToBuf1 = 0x53, kPageToBuf2 = 0x55,
};

constexpr std::array<uint8_t, 4> kChipEraseBytes = {0xC7, 0x94, 0x80, 0x9A};
constexpr std::array<uint8_t, 3> kConfigurePrefix = {0x3D, 0x2A, 0x80};
constexpr uint8_t kBinaryPages = 0xA6, kStandardPages = 0xA7;

class DataFlash final : public PartBase {
 public:
  DataFlash(const PartSpec& part_spec, Store& store, SimContext& ctx)
      : PartBase(part_spec, store, ctx), df_(part_spec.dataflash) {
    power_cycle();
  }

  void power_cycle() override {
    clear_busy();
    NvState& nv = store_.nv();
    if (nv.df_binary_pending) {
      nv.df_binary_pages = 1;
      nv.df_binary_pending = 0;
    }
    for (auto& b : buffers_) b.fill(0xFF);
  }

 private:
  bool binary() const { return store_.nv().df_binary_pages != 0; }
  uint32_t page_size() const { return binary() ? df_.binary_page : df_.binary_page + df_.binary_page / 32; }
  unsigned byte_bits() const {
    unsigned bits = 0;
    while ((1u << bits) < df_.binary_page) ++bits;
    return binary() ? bits : bits + 1;
  }
  uint32_t page_of(uint32_t address) const {
    return (binary() ? address / df_.binary_page : address >> byte_bits()) % df_.pages;
  }
  uint32_t byte_of(uint32_t address) const {
    return (binary() ? address % df_.binary_page : address & ((1u << byte_bits()) - 1)) % page_size();
  }

  uint8_t& cell(uint32_t page, uint32_t byte) {
    if (byte < df_.binary_page) return store_.array()[uint64_t{page} * df_.binary_page + byte];
    return store_.extra()[uint64_t{page} * (df_.binary_page / 32) + (byte - df_.binary_page)];
  }
  uint8_t read_cell(uint32_t page, uint32_t byte) {
    if (byte < df_.binary_page) return read_array(uint64_t{page} * df_.binary_page + byte);
    return cell(page, byte);
  }

  uint8_t status1() const {
    return static_cast<uint8_t>((busy() ? 0 : 0x80) | df_.density_bits << 2 | (binary() ? 1 : 0));
  }

  bool allowed_while_busy(uint8_t op) const override { return op == kStatus; }

  int buffer_of(uint8_t op) const {
    switch (op) {
      case kProgramBuf2: case kBufToPage2: case kBufToPageNoErase2: case kBufWrite2:
      case kBufRead2: case kBufRead2Slow: case kRewrite2: case kPageToBuf2:
        return 1;
      default:
        return 0;
    }
  }

  // Continuous array read from byte `n` of the data phase.
  uint8_t array_read(uint64_t n) {
    uint32_t a = address24();
    uint64_t total = uint64_t{page_of(a)} * page_size() + byte_of(a) + n;
    total %= uint64_t{df_.pages} * page_size();
    return read_cell(static_cast<uint32_t>(total / page_size()),
                     static_cast<uint32_t>(total % page_size()));
  }

  uint8_t on_byte(uint64_t index, uint8_t mosi) override {
    uint8_t op = opcode();
    if (index == 0) {
      if (op == kWriteEnable)
        ctx_.violate(Rule::write_enable_on_dataflash, "06h: a DataFlash part has no write enable");
      touched_.fill(false);
      data_bytes_ = 0;
      return 0xFF;
    }
    switch (op) {
      case kStatus:
        if (df_.e_series && index % 2 == 0) return busy() ? 0x00 : 0x80;
        return status1();
      case kReadId:
        return index - 1 < spec_.id_length ? spec_.id[index - 1] : 0x00;
      case kArrayRead: case kArrayReadLow:
        if (op == kArrayReadLow && !df_.e_series) return 0xFF;
        return index < 4 ? 0xFF : array_read(index - 4);
      case kArrayReadFast:
        return index < 5 ? 0xFF : array_read(index - 5);
      case kPageRead:
        if (index < 8) return 0xFF;
        {
          uint32_t a = address24();
          return read_cell(page_of(a), static_cast<uint32_t>((byte_of(a) + index - 8) % page_size()));
        }
      case kBufRead1: case kBufRead2: case kBufRead1Slow: case kBufRead2Slow: {
        uint64_t first = (op == kBufRead1Slow || op == kBufRead2Slow) ? 4 : 5;
        if (index < first) return 0xFF;
        return buffers_[buffer_of(op)][(byte_of(address24()) + index - first) % page_size()];
      }
      case kBufWrite1: case kBufWrite2: case kProgramBuf1: case kProgramBuf2:
      case kProgramNoErase:
        if (op == kProgramNoErase && !df_.e_series) return 0xFF;
        if (index >= 4) {
          uint32_t at = (byte_of(address24()) + static_cast<uint32_t>(index - 4)) % page_size();
          buffers_[buffer_of(op)][at] = mosi;
          touched_[at] = true;
          ++data_bytes_;
        }
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  void malformed(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: opcode %02Xh with %llu bytes", what, opcode(),
                  static_cast<unsigned long long>(count()));
    ctx_.violate(Rule::malformed_command, text);
  }

  void check_page_end() {
    uint32_t start = byte_of(address24());
    if (start + data_bytes_ > page_size()) {
      char text[96];
      std::snprintf(text, sizeof text, "%llu bytes at byte %u of a %u-byte page",
                    static_cast<unsigned long long>(data_bytes_), start, page_size());
      ctx_.violate(Rule::page_crossing, text);
    }
  }

  // The array offset of a byte of a page (the bytes beyond the power-of-two
  // size have none), for the injected write faults.
  uint64_t offset_of(uint32_t page, uint32_t byte) const {
    return byte < df_.binary_page ? uint64_t{page} * df_.binary_page + byte : ~uint64_t{0};
  }
  bool unerased(uint32_t page, uint32_t byte) const {
    return byte < df_.binary_page && ctx_.faults.unerased(offset_of(page, byte));
  }

  void erase_pages(uint32_t first, uint32_t n, uint64_t typical_us) {
    for (uint32_t p = first; p < first + n && p < df_.pages; ++p)
      for (uint32_t b = 0; b < df_.binary_page + df_.binary_page / 32; ++b)
        if (!unerased(p, b)) cell(p, b) = 0xFF;
    start_busy(typical_us);
  }

  // Page = buffer (after an erase) or page AND buffer bytes that were sent.
  void buffer_to_page(int buffer, uint32_t page, bool erase_first, bool only_touched) {
    for (uint32_t b = 0; b < page_size(); ++b) {
      if (only_touched && !touched_[b]) continue;
      uint8_t& c = cell(page, b);
      const uint8_t before = erase_first && !unerased(page, b) ? 0xFF : c;
      c = ctx_.faults.programmed(offset_of(page, b), before,
                                 static_cast<uint8_t>(before & buffers_[buffer][b]));
    }
    start_busy(erase_first ? df_.page_erase_us + df_.page_program_us : df_.page_program_us);
  }

  // The page into the buffer (53h/55h, and the first half of an auto rewrite).
  void page_to_buffer(int buffer, uint32_t page) {
    for (uint32_t b = 0; b < page_size(); ++b) buffers_[buffer][b] = cell(page, b);
  }

  void configure() {
    const std::vector<uint8_t>& b = bytes();
    if (count() != 4 || !std::equal(kConfigurePrefix.begin(), kConfigurePrefix.end(), b.begin()))
      return;  // protection and lockdown commands share 3Dh; not modelled
    NvState& nv = store_.nv();
    if (b[3] == kBinaryPages) {
      if (df_.e_series) nv.df_binary_pages = 1;
      else if (!nv.df_binary_pages) nv.df_binary_pending = 1;  // one-time; needs a power cycle
      start_busy(df_.page_program_us);
    } else if (b[3] == kStandardPages && df_.e_series) {
      nv.df_binary_pages = 0;
      start_busy(df_.page_program_us);
    }
  }

  void on_end() override {
    uint8_t op = opcode();
    const std::vector<uint8_t>& b = bytes();
    uint32_t page = page_of(address24());
    switch (op) {
      case kChipErase:
        if (count() != 4 || !std::equal(kChipEraseBytes.begin(), kChipEraseBytes.end(), b.begin()))
          return malformed("chip erase is C7h 94h 80h 9Ah");
        return erase_pages(0, df_.pages, df_.chip_erase_us);
      case kPageErase:
        if (count() != 4) return malformed("page erase without exactly 3 address bytes");
        return erase_pages(page, 1, df_.page_erase_us);
      case kBlockErase:
        if (count() != 4) return malformed("block erase without exactly 3 address bytes");
        return erase_pages(page - page % 8, 8, df_.block_erase_us);
      case kSectorErase:
        if (count() != 4) return malformed("sector erase without exactly 3 address bytes");
        if (page < 8) return erase_pages(0, 8, df_.sector_erase_us);  // sector 0a
        if (page < df_.sector_pages) return erase_pages(8, df_.sector_pages - 8, df_.sector_erase_us);
        return erase_pages(page - page % df_.sector_pages, df_.sector_pages, df_.sector_erase_us);
      case kConfigure:
        return configure();
      case kBufWrite1: case kBufWrite2:
        return check_page_end();
      case kBufToPage1: case kBufToPage2: case kBufToPageNoErase1: case kBufToPageNoErase2:
        if (count() != 4) return malformed("buffer to page without exactly 3 address bytes");
        touched_.fill(true);
        return buffer_to_page(buffer_of(op), page, op == kBufToPage1 || op == kBufToPage2, false);
      case kProgramBuf1: case kProgramBuf2:
        if (count() < 4) return malformed("program without a whole address");
        check_page_end();
        return buffer_to_page(buffer_of(op), page, true, false);
      case kProgramNoErase:
        if (!df_.e_series) return unknown_command();
        if (count() < 4) return malformed("program without a whole address");
        if (data_bytes_ == 0) return;
        check_page_end();
        return buffer_to_page(0, page, false, true);
      case kPageToBuf1: case kPageToBuf2:
        if (count() != 4) return malformed("page to buffer transfer without exactly 3 address bytes");
        page_to_buffer(buffer_of(op), page);
        return start_busy(df_.transfer_us);
      case kRewrite1: case kRewrite2:
        // Auto page rewrite: the page goes into the buffer and is erased and
        // programmed back from it.  It takes no data.
        if (count() != 4) return malformed("auto page rewrite without exactly 3 address bytes");
        page_to_buffer(buffer_of(op), page);
        return buffer_to_page(buffer_of(op), page, true, false);
      case kArrayReadLow:
        if (!df_.e_series) return unknown_command();
        return;
      case kStatus: case kReadId: case kArrayRead: case kArrayReadFast: case kPageRead:
      case kBufRead1: case kBufRead2: case kBufRead1Slow: case kBufRead2Slow:
        return;
      case kWriteEnable:  // recorded under its own rule at the opcode
        return;
      default:
        return unknown_command();
    }
  }

  DataFlashSpec df_;
  std::array<std::array<uint8_t, 528>, 2> buffers_{};
  std::array<bool, 528> touched_{};
  uint64_t data_bytes_ = 0;
};

// Nothing on the bus: the data line floats high.
class AbsentPart final : public PartBase {
 public:
  using PartBase::PartBase;
  void power_cycle() override {}

 private:
  bool allowed_while_busy(uint8_t) const override { return true; }
  uint8_t on_byte(uint64_t, uint8_t) override { return 0xFF; }
  void on_end() override {}
};

}  // namespace

std::unique_ptr<SpiPart> make_nor_flash(const PartSpec& part_spec, Store& store, SimContext& ctx);

std::unique_ptr<SpiPart> make_part(const PartSpec& part_spec, Store& store, SimContext& ctx) {
  switch (part_spec.family) {
    case Family::dataflash:
      return std::make_unique<DataFlash>(part_spec, store, ctx);
    case Family::absent:
      return std::make_unique<AbsentPart>(part_spec, store, ctx);
    case Family::nor:
      break;
  }
  return make_nor_flash(part_spec, store, ctx);
}

}  // namespace flashsim
