/*
 * Answers a flash command the moment it is started: the write that sets bit 15 of register 0x0100
 * loads the reply into 0x010C, ready for the next read. sfdpArea builds bytes that can be put in
 * sfdp.
 */
#include "fake_flash.h"

namespace flashtest {

uint32_t FakeFlashBus::read32(uint32_t port, uint32_t reg) {
  if (reg == 0x0100) {
    // Bit 15 reads back clear, so a command looks started and done at once; stuckBusy sets 0x100
    // on top.
    const uint32_t v = (regs[0x0100] & ~0x8000u) | (stuckBusy ? 0x100u : 0);
    log.push_back({false, port, reg, v});
    return v;
  }
  return RecordingBus::read32(port, reg);
}

void FakeFlashBus::write32(uint32_t port, uint32_t reg, uint32_t value) {
  RecordingBus::write32(port, reg, value);
  if (reg != 0x0100 || !(value & 0x8000)) return;
  const uint8_t opcode = value & 0xFF;
  opcodes.push_back(opcode);
  auto bytes = [](const std::vector<uint8_t> &b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(at + i < b.size() ? b[at + i] : 0xFF) << (8 * i);
    return v;
  };
  switch (opcode) {
    case 0x15: regs[0x010C] = firstRead; break;
    case 0x9F: regs[0x010C] = bytes(jedecId, 0); break;
    // The offset is taken at the start, so 0x0108 must be written first; bytes past the end of
    // sfdp read as 0xFF.
    case 0x5A: regs[0x010C] = bytes(sfdp, regs[0x0108] & 0xFFFFFF); break;
    case 0x05: case 0x70: case 0xD7: regs[0x010C] = status; break;
    default: break;
  }
}

std::vector<uint8_t> sfdpArea(uint8_t major, uint8_t minor, const std::vector<uint32_t> &dwords) {
  std::vector<uint8_t> a(0x30, 0xFF);
  const uint8_t head[] = {'S', 'F', 'D', 'P', minor, major, 0, 0xFF,
                          0x00, minor, major, static_cast<uint8_t>(dwords.size()),
                          0x30, 0x00, 0x00, 0xFF};
  std::copy(std::begin(head), std::end(head), a.begin());
  for (uint32_t d : dwords)
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(d >> (8 * i)));
  return a;
}

}  // namespace flashtest
