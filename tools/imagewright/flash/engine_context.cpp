// An open flash: a context that holds control of the interface (processor
// left running) and the part's parameters, and the range operations on it.
#include "engine_io.h"

namespace flash {

// Takes control, keeps the saved registers in the context for close, then identifies the part and
// loads its parameters. A failure after that leaves control held, with the saved values still in
// the context.
int Engine::open(FlashContext &c, uint32_t kind, uint32_t port) {
  c.handle = {kind, port};
  c.open = 1;
  SavedControl saved;
  takeControl(c.handle, saved, false, 16);
  c.saved0100 = saved.command;
  c.saved0530 = saved.transfer;
  c.saved0534 = saved.clock;
  c.saved0404 = saved.processor;
  int r = determineType(c.handle, c.type, &c.rawId);
  // Only this interface kind gets a reset and one second try, and only after a timeout.
  if (r == ZQ_FLASH_INTERFACE_TIMEOUT && kind == ZQ_MAC_FLASH_5) {
    resetInterface(c.handle);
    r = determineType(c.handle, c.type, &c.rawId);
  }
  if (r != ZQ_SUCCESS) return r;
  return parameters(c.handle, c.type, c.parameters);
}

void Engine::close(FlashContext &c) {
  returnControl(c.handle, {c.saved0100, c.saved0530, c.saved0534, c.saved0404});
}

int Engine::programRange(FlashContext &c, uint32_t start, std::span<const uint8_t> data) {
  uint32_t written = 0;
  return program(c.handle, c.parameters, nullptr, start, data, written);
}

int Engine::readRange(FlashContext &c, uint32_t start, uint32_t length, uint8_t *buffer) {
  uint32_t count = 0;
  // A failed or short read is repeated once from the start, and the second result is the one
  // returned.
  int r = read(c.handle, c.type, start, length, buffer, count, c.open != 0);
  if (r != ZQ_SUCCESS || count < length)
    r = read(c.handle, c.type, start, length, buffer, count, c.open != 0);
  return r;
}

// `first` and `erased` report what was really erased, which can be wider than the range asked for.
// `erased` grows with each unit, so after a failure it tells how much was done.
int Engine::eraseRange(FlashContext &c, uint32_t start, uint32_t length, uint32_t &first,
                       uint32_t &erased) {
  const FlashParameters &p = c.parameters;
  // 64-bit arithmetic keeps start + length and the rounding up from wrapping near the top of the
  // 32-bit range.
  const uint64_t sector = uint64_t{p.erase1Pages} * p.pageSize;
  const uint64_t block = uint64_t{p.erase3Pages} * p.pageSize;
  first = start;
  erased = 0;
  if (sector == 0) return ZQ_MODIFY_PARTIAL_BLOCK;
  if (length == 0) return ZQ_SUCCESS;
  // Every unit that overlaps [start, end) is erased.
  const uint64_t lo = roundDown(start, sector);
  const uint64_t hi = roundUp(uint64_t{start} + length, sector);
  first = static_cast<uint32_t>(lo);
  auto run = [&](uint16_t opcode, uint64_t unit, uint64_t from, uint64_t to) {
    for (uint64_t a = from; a < to; a += unit) {
      if (const int r = erase(c.handle, p, opcode, static_cast<uint32_t>(a))) return r;
      erased += static_cast<uint32_t>(unit);
    }
    return int{ZQ_SUCCESS};
  };
  // With 0x1000 sectors and 0x10000 blocks, a range from 0xF000 to 0x21000 has whole blocks from
  // 0x10000 to 0x20000. One block erase and two sector erases, at 0xF000 and 0x20000, cover it.
  uint64_t firstBlock = hi, blocksEnd = hi;
  if (block) {
    firstBlock = roundUp(lo, block);
    blocksEnd = roundDown(hi, block);
  }
  // Sectors alone are used when there is no block size or no whole block fits: 0x1000 to 0xF000
  // rounds to a first block at 0x10000 and an end at 0.
  if (!block || firstBlock + block > blocksEnd) return run(p.erase1Opcode, sector, lo, hi);
  // The blocks go first, then the sectors before and after them, so after a failure the erased
  // part need not begin at `first`.
  if (const int r = run(p.erase3Opcode, block, firstBlock, blocksEnd)) return r;
  if (const int r = run(p.erase1Opcode, sector, lo, firstBlock)) return r;
  return run(p.erase1Opcode, sector, blocksEnd, hi);
}

}  // namespace flash

