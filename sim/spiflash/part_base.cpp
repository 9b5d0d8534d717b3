/*
 * Presents the chip-select calls to a derived part model as one command at a time. select opens a
 * command, shift takes one byte in and gives one back, and deselect records the command and hands
 * it to on_end. Busy time is measured on the simulated clock, so the moment the opcode arrives
 * decides whether the command is refused.
 */
#include "part_base.h"

#include <cstdio>

namespace flashsim {

std::vector<uint8_t> SpiPart::command(std::initializer_list<uint8_t> out, size_t read) {
  return command(std::vector<uint8_t>(out), read);
}

std::vector<uint8_t> SpiPart::command(const std::vector<uint8_t>& out, size_t read) {
  select();
  for (uint8_t b : out) shift(b);
  std::vector<uint8_t> in;
  in.reserve(read);
  for (size_t i = 0; i < read; ++i) in.push_back(shift(0));
  deselect();
  return in;
}

void PartBase::select() {
  if (selected_) deselect();
  selected_ = true;
  refused_ = false;
  count_ = 0;
  bytes_.clear();
  record_ = SpiCommand{};
  ++ctx_.counters.selects;
}

uint8_t PartBase::shift(uint8_t mosi) {
  ++ctx_.counters.spi_bytes;
  if (!selected_) return 0xFF;  // not selected: the part ignores the bus
  uint64_t index = count_++;
  if (bytes_.size() < kKeepBytes) bytes_.push_back(mosi);
  if (record_.head.size() < SpiCommand::kHeadBytes) record_.head.push_back(mosi);
  record_.length = count_;
  // Busy is tested only at the opcode: a refused command answers FFh to its end, even if the part
  // becomes ready meanwhile.
  if (index == 0 && busy()) {
    if (allowed_while_busy(mosi)) {
      ++ctx_.counters.busy_status_reads;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "opcode %02Xh while the part is busy", mosi);
      ctx_.violate(Rule::command_while_busy, text);
      refused_ = true;
    }
  }
  if (refused_) return 0xFF;
  return on_byte(index, mosi);
}

void PartBase::deselect() {
  if (!selected_) return;
  selected_ = false;
  // Recorded before on_end runs, so the trace shows the command ahead of violations raised there.
  // A refused command is recorded too but does not reach on_end.
  ctx_.record_command(std::move(record_));
  record_ = SpiCommand{};
  if (!refused_ && count_ > 0) on_end();
}

bool PartBase::busy() const { return stuck_ || ctx_.clock.now_ns() < busy_until_; }

uint32_t PartBase::address24() const {
  if (bytes_.size() < 4) return 0;
  return uint32_t{bytes_[1]} << 16 | uint32_t{bytes_[2]} << 8 | bytes_[3];
}

// With a time_scale of 0.5, 400 us gives 200000 ns of busy time. Under the wip_stuck fault the
// part stays busy past that, until clear_busy.
void PartBase::start_busy(uint64_t typical_us) {
  if (ctx_.faults.wip_stuck) stuck_ = true;
  busy_until_ = ctx_.clock.now_ns() +
                static_cast<uint64_t>(static_cast<double>(typical_us) * 1000.0 * ctx_.time_scale);
}

void PartBase::unknown_command() {
  if (identification_opcode(opcode())) return;
  char text[96];
  std::snprintf(text, sizeof text, "opcode %02Xh (%llu bytes) is not a command of the %.*s",
                opcode(), static_cast<unsigned long long>(count()),
                static_cast<int>(spec_.name.size()), spec_.name.data());
  ctx_.violate(Rule::unknown_command, text);
}

// The address wraps at the array size, and faults change only the returned byte, not the store.
// With crc_preserve_at 0x100, a read of 0x101 is XORed with 0x10.
uint8_t PartBase::read_array(uint64_t address) const {
  std::span<uint8_t> a = store_.array();
  if (a.empty()) return 0xFF;
  address %= a.size();
  uint8_t v = a[address];
  const Faults& f = ctx_.faults;
  if (f.flip_at && *f.flip_at == address) v ^= 0x01;
  if (f.crc_preserve_at && address >= *f.crc_preserve_at && address - *f.crc_preserve_at < 3) {
    // 01 10 21 is the CRC-16 polynomial: XORed into three bytes it keeps the CRC.
    static constexpr uint8_t poly[3] = {0x01, 0x10, 0x21};
    v ^= poly[address - *f.crc_preserve_at];
  }
  return v;
}

}  // namespace flashsim
