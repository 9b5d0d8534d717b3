// An open flash: a context that holds control of the interface (processor
// left running) and the part's parameters, and the range operations on it.
// Program and erase read their range back before they report success.
#include "engine_io.h"

namespace flash {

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

// An AT45 part in its 264/528-byte page mode takes page and byte addresses,
// not linear ones: the range operations change nothing on it (202).
int Engine::linearPages(FlashContext &c) {
  return isDataflash(c.type) ? isPageSizePower2(c.handle, c.parameters) : ZQ_SUCCESS;
}

int Engine::programRange(FlashContext &c, uint32_t start, std::span<const uint8_t> data) {
  if (const int r = linearPages(c)) return r;
  uint32_t written = 0;
  if (const int r = program(c.handle, c.parameters, nullptr, start, data, written)) return r;
  return readBack(c.handle, c.parameters, start, static_cast<uint32_t>(data.size()), data,
                  written);
}

int Engine::readRange(FlashContext &c, uint32_t start, uint32_t length, uint8_t *buffer) {
  uint32_t count = 0;
  int r = read(c.handle, c.type, start, length, buffer, count, c.open != 0);
  if (r != ZQ_SUCCESS || count < length)
    r = read(c.handle, c.type, start, length, buffer, count, c.open != 0);
  return r;
}

int Engine::eraseRange(FlashContext &c, uint32_t start, uint32_t length, uint32_t &first,
                       uint32_t &erased) {
  const FlashParameters &p = c.parameters;
  const uint64_t sector = uint64_t{p.erase1Pages} * p.pageSize;
  const uint64_t block = uint64_t{p.erase3Pages} * p.pageSize;
  // The erase starts at the first sector boundary at or after start: the
  // bytes before it belong to the caller's neighbours and are never erased
  // (the modify is the way to rewrite them).
  const uint64_t from = sector ? roundUp(start, sector) : start;
  first = static_cast<uint32_t>(from);
  erased = 0;
  if (const int r = linearPages(c)) return r;
  if (length == 0) return ZQ_SUCCESS;
  const uint64_t end = uint64_t{start} + length;
  auto run = [&](uint16_t opcode, uint64_t unit, uint64_t lo, uint64_t hi) {
    for (uint64_t a = lo; a < hi; a += unit) {
      if (const int r = erase(c.handle, p, opcode, static_cast<uint32_t>(a))) return r;
      erased += static_cast<uint32_t>(unit);
    }
    return int{ZQ_SUCCESS};
  };
  auto eraseUnits = [&]() -> int {
    if (sector == 0) {
      // Without the small unit only what the block or the whole-chip erase
      // covers exactly can be erased.
      if (block && start % block == 0 && end % block == 0)
        return run(p.erase3Opcode, block, start, end);
      if (!block && start == 0 && end == p.capacity) {
        if (const int r = chipErase(c.handle, p)) return r;
        erased = p.capacity;
        return ZQ_SUCCESS;
      }
      return ZQ_MODIFY_PARTIAL_BLOCK;
    }
    // Blocks wholly inside [start, end) go with the block unit, the sectors
    // from first up to them and from them to the last sector boundary
    // before end with the sector unit.
    if (block && length >= block) {
      const uint64_t firstBlock = roundUp(start, block), blocksEnd = roundDown(end, block);
      if (firstBlock < blocksEnd) {
        if (const int r = run(p.erase3Opcode, block, firstBlock, blocksEnd)) return r;
        if (const int r = run(p.erase1Opcode, sector, from, firstBlock)) return r;
        return run(p.erase1Opcode, sector, blocksEnd, roundDown(end, sector));
      }
    }
    // No whole block: every sector that starts in [first, end); the last
    // may reach past end.
    return run(p.erase1Opcode, sector, from, end);
  };
  if (const int r = eraseUnits()) return r;
  // erased then counts the bytes from first that read erased.
  const uint32_t covered = erased;
  return readBack(c.handle, p, first, covered, {}, erased);
}

}  // namespace flash

