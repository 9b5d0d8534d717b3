// Rewriting a byte range in place: whole blocks are erased, partly covered
// sectors are saved, erased and restored around the range, then the range is
// programmed.
#include <algorithm>
#include <memory>

#include "engine_io.h"

namespace flash {
namespace {

// Used for mode 1, where the data goes straight to program() and modify() itself erases nothing;
// the other opcode is used after modify() has erased the sectors.
constexpr uint16_t kDataflashReadModifyWrite = 0x58;
constexpr uint16_t kDataflashBufferProgram = 0x02;

}  // namespace

// Picks between chip erase, dataflash read-modify-write and the erase-and-restore path. With
// 0x1000-byte sectors and 0x10000-byte blocks, the range 0x1F000 to 0x32000 erases block 0x20000
// whole, while 0x1F000-0x20000 and 0x30000-0x32000 go through keepSectors().
int Engine::modify(const ZQ_PortHandle &t, uint32_t type, int mode, uint32_t start,
                   std::span<const uint8_t> data, uint32_t &written) {
  written = 0;
  FlashParameters p;
  if (const int r = parameters(t, type, p)) return r;
  // Only 3 address bytes go out: beyond 16 MiB an address would wrap.
  const uint64_t limit = std::min(p.capacity, kAddressableBytes);
  if (start >= limit) return ZQ_MODIFY_START_BEYOND_END;
  // The sum is taken in 64 bits because start plus size can pass 32 bits. Data beyond the limit is
  // dropped without an error, so callers must compare written with the length they asked for.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + data.size(), limit);
  data = data.first(end - start);
  if (data.empty()) return ZQ_SUCCESS;
  if (p.pageSize == 0) return ZQ_FLASH_TYPE_UNUSABLE;

  // No byte lies outside the range, so there is nothing to save. A part larger than the
  // addressable limit cannot get here, because end stops at that limit.
  if (start == 0 && end == p.capacity) {
    if (const int r = chipErase(t, p)) return r;
    return program(t, p, nullptr, start, data, written);
  }
  const uint16_t *opcode = nullptr;
  if (isDataflash(type)) {
    if (mode == 1) return program(t, p, &kDataflashReadModifyWrite, start, data, written);
    const PartSpec *s = part(type);
    if (s && s->powerCycleAfterPageSize) return ZQ_FLASH_TYPE_UNUSABLE;
    opcode = &kDataflashBufferProgram;
  }

  // Whole blocks inside the range are erased as blocks; the partly covered
  // head and tail keep their neighbouring bytes.
  const uint64_t block = uint64_t{p.erase3Pages} * p.pageSize;
  uint64_t firstBlock = end, blocksEnd = end;
  if (block) {
    firstBlock = roundUp(start, block);
    blocksEnd = roundDown(end, block);
  }
  // A range inside one block rounds to firstBlock above blocksEnd: 0x11000 to 0x12000 gives
  // 0x20000 and 0x10000. Without this test the head would run past end.
  const bool blocks = block && firstBlock + block <= blocksEnd;
  // With no whole block the head is the entire range and the tail is empty.
  const uint64_t headEnd = blocks ? firstBlock : end, tailStart = blocks ? blocksEnd : end;
  // Refuse before anything is erased.
  if (p.erase1Pages == 0 && (headEnd > start || end > tailStart))
    return ZQ_MODIFY_PARTIAL_BLOCK;
  if (blocks) {
    for (uint64_t b = firstBlock; b < blocksEnd; b += block) {
      if (const int r = erase(t, p, p.erase3Opcode, static_cast<uint32_t>(b))) {
        log("Flash block erase failed on address 0x%08X\n", static_cast<uint32_t>(b));
        return r;
      }
    }
  }
  // Both edges must be erased and restored before the final program(), since erasing their sectors
  // also clears the part that belongs to the range.
  if (const int r = keepSectors(t, p, opcode, start, static_cast<uint32_t>(headEnd))) return r;
  if (const int r = keepSectors(t, p, opcode, static_cast<uint32_t>(tailStart),
                                static_cast<uint32_t>(end)))
    return r;
  return program(t, p, opcode, start, data, written);
}

// Erases the sectors touching [from, to) and puts back only the bytes outside it; the caller
// programs the range itself. With 0x1000-byte sectors, 0x1F80 to 0x2010 gives lo 0x1000, hi
// 0x3000, 0xF80 head bytes and 0xFF0 tail bytes.
int Engine::keepSectors(const ZQ_PortHandle &t, const FlashParameters &p, const uint16_t *opcode,
                        uint32_t from, uint32_t to) {
  if (from >= to) return ZQ_SUCCESS;
  const uint64_t sector = uint64_t{p.erase1Pages} * p.pageSize;
  if (sector == 0) return ZQ_MODIFY_PARTIAL_BLOCK;
  const uint64_t lo = roundDown(from, sector), hi = roundUp(to, sector);
  const uint32_t headBytes = static_cast<uint32_t>(from - lo);
  const uint32_t tailBytes = static_cast<uint32_t>(hi - to);

  // Buffers must go back through the profile's own release, the partner of its allocate.
  // unique_ptr skips the deleter for a null pointer.
  struct Release {
    void (*release)(void *);
    void operator()(uint8_t *b) const { release(b); }
  };
  using Buffer = std::unique_ptr<uint8_t, Release>;
  // Zero bytes gives a null buffer without calling the allocator, so null means failure only when
  // the byte count is nonzero.
  auto allocate = [&](uint32_t bytes) {
    return Buffer(static_cast<uint8_t *>(bytes ? profile_.allocate(bytes) : nullptr),
                  Release{profile_.release});
  };
  Buffer head = allocate(headBytes), tail = allocate(tailBytes);
  // Nothing has been erased yet: a missing buffer loses no data.
  if (headBytes && !head) {
    log("Flash data save failed on address 0x%08X\n", static_cast<uint32_t>(lo));
    return ZQ_FAILED;
  }
  if (tailBytes && !tail) {
    log("Flash data save failed on address 0x%08X\n", to);
    return ZQ_FAILED;
  }
  uint32_t count = 0;
  // Both edges are read before the first sector erase, so a failed save returns with these sectors
  // unchanged.
  if (headBytes) {
    if (const int r = read(t, p.type, static_cast<uint32_t>(lo), headBytes, head.get(), count,
                           true)) {
      log("Flash data save failed on address 0x%08X\n", static_cast<uint32_t>(lo));
      return r;
    }
  }
  if (tailBytes) {
    if (const int r = read(t, p.type, to, tailBytes, tail.get(), count, true)) {
      log("Flash data save failed on address 0x%08X\n", to);
      return r;
    }
  }
  for (uint64_t s = lo; s < hi; s += sector) {
    if (const int r = erase(t, p, p.erase1Opcode, static_cast<uint32_t>(s))) {
      log("Flash sector erase failed on address 0x%08X\n", static_cast<uint32_t>(s));
      return r;
    }
  }
  // The local count keeps restored neighbours out of the total that modify() reports.
  auto restore = [&](uint32_t at, const Buffer &bytes, uint32_t n) {
    if (!n) return int{ZQ_SUCCESS};
    uint32_t written = 0;
    const int r = program(t, p, opcode, at, {bytes.get(), n}, written);
    if (r) log("Flash data restore failed on address 0x%08X\n", at);
    return r;
  };
  // The tail is restored even when the head fails, so one error does not cost both edges. If both
  // fail, the tail's code is returned.
  const int headResult = restore(static_cast<uint32_t>(lo), head, headBytes);
  const int tailResult = restore(to, tail, tailBytes);
  return tailResult ? tailResult : headResult;
}

}  // namespace flash
