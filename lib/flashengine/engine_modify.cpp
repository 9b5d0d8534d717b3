// Rewriting a byte range in place: whole blocks are erased, partly covered
// sectors are saved, erased and restored around the range, then the range is
// programmed; what was written is read back before success is reported.
#include <algorithm>
#include <memory>

#include "engine_io.h"

namespace flash {
namespace {

// The erase sectors that [from, to) covers only in part: their bytes outside
// the range are saved (save), then the sectors are erased and the saved bytes
// programmed back (rewrite), leaving the range itself erased.
class KeptSectors {
 public:
  KeptSectors(Engine &engine, const FlashParameters &p, uint32_t from, uint32_t to)
      : engine_(engine),
        p_(p),
        from_(from),
        to_(to),
        head_(nullptr, Release{engine.profile().release}),
        tail_(nullptr, Release{engine.profile().release}) {
    if (from >= to) return;
    sector_ = uint64_t{p.erase1Pages} * p.pageSize;
    if (sector_ == 0) return;
    lo_ = roundDown(from, sector_);
    hi_ = roundUp(to, sector_);
    headBytes_ = static_cast<uint32_t>(from - lo_);
    tailBytes_ = static_cast<uint32_t>(hi_ - to);
  }

  int save(const ZQ_PortHandle &t) {
    if (from_ >= to_) return ZQ_SUCCESS;
    if (sector_ == 0) return ZQ_MODIFY_PARTIAL_BLOCK;
    // Past the end of the part an address wraps to its start, whose bytes
    // would be erased and never restored.
    if (hi_ > std::min(p_.capacity, kAddressableBytes)) return ZQ_MODIFY_START_BEYOND_END;
    const Profile &profile = engine_.profile();
    if (headBytes_) head_.reset(static_cast<uint8_t *>(profile.allocate(headBytes_)));
    if (tailBytes_) tail_.reset(static_cast<uint8_t *>(profile.allocate(tailBytes_)));
    if (headBytes_ && !head_) return failed(static_cast<uint32_t>(lo_), ZQ_FAILED);
    if (tailBytes_ && !tail_) return failed(to_, ZQ_FAILED);
    uint32_t count = 0;
    if (headBytes_)
      if (const int r = engine_.read(t, p_.type, static_cast<uint32_t>(lo_), headBytes_,
                                     head_.get(), count, true))
        return failed(static_cast<uint32_t>(lo_), r);
    if (tailBytes_)
      if (const int r = engine_.read(t, p_.type, to_, tailBytes_, tail_.get(), count, true))
        return failed(to_, r);
    return ZQ_SUCCESS;
  }

  int rewrite(const ZQ_PortHandle &t, const uint16_t *opcode) {
    if (from_ >= to_) return ZQ_SUCCESS;
    for (uint64_t s = lo_; s < hi_; s += sector_) {
      if (const int r = engine_.erase(t, p_, p_.erase1Opcode, static_cast<uint32_t>(s))) {
        engine_.log("Flash sector erase failed on address 0x%08X\n", static_cast<uint32_t>(s));
        return r;
      }
    }
    auto restore = [&](uint32_t at, const Buffer &bytes, uint32_t n) {
      if (!n) return int{ZQ_SUCCESS};
      const std::span<const uint8_t> saved(bytes.get(), n);
      uint32_t written = 0;
      int r = engine_.program(t, p_, opcode, at, saved, written);
      if (r == ZQ_SUCCESS) r = engine_.readBack(t, p_, at, n, saved, written);
      if (r) engine_.log("Flash data restore failed on address 0x%08X\n", at);
      return r;
    };
    const int headResult = restore(static_cast<uint32_t>(lo_), head_, headBytes_);
    const int tailResult = restore(to_, tail_, tailBytes_);
    return tailResult ? tailResult : headResult;
  }

 private:
  struct Release {
    void (*release)(void *);
    void operator()(uint8_t *b) const { release(b); }
  };
  using Buffer = std::unique_ptr<uint8_t, Release>;

  int failed(uint32_t address, int result) {
    engine_.log("Flash data save failed on address 0x%08X\n", address);
    return result;
  }

  Engine &engine_;
  const FlashParameters &p_;
  uint32_t from_, to_;
  uint64_t sector_ = 0, lo_ = 0, hi_ = 0;
  uint32_t headBytes_ = 0, tailBytes_ = 0;
  Buffer head_, tail_;
};

}  // namespace

int Engine::modify(const ZQ_PortHandle &t, uint32_t type, int mode, uint32_t start,
                   std::span<const uint8_t> data, uint32_t &written) {
  written = 0;
  FlashParameters p;
  if (const int r = parameters(t, type, p)) return r;
  // Only 3 address bytes go out: beyond 16 MiB an address would wrap.
  const uint64_t limit = std::min(p.capacity, kAddressableBytes);
  if (start >= limit) return ZQ_MODIFY_START_BEYOND_END;
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + data.size(), limit);
  data = data.first(end - start);
  if (data.empty()) return ZQ_SUCCESS;
  if (p.pageSize == 0) return ZQ_FLASH_TYPE_UNUSABLE;
  const bool dataflash = isDataflash(type);
  // In its 264/528-byte page mode an AT45 part takes page and byte addresses,
  // not the linear ones sent here: nothing is written until the part has
  // been switched (the burn does that).
  if (dataflash)
    if (const int r = isPageSizePower2(t, p)) return r;
  // Success only for bytes that read back as written; written counts those.
  auto proven = [&](int r) {
    if (r != ZQ_SUCCESS) return r;
    return readBack(t, p, start, static_cast<uint32_t>(data.size()), data, written);
  };

  if (start == 0 && end == p.capacity) {
    if (const int r = chipErase(t, p)) return r;
    return proven(program(t, p, nullptr, start, data, written));
  }
  const uint16_t *opcode = nullptr;
  if (dataflash) {
    // Each page is rewritten through the buffer: read into it, the new bytes
    // put over it, erased and programmed from it.
    if (mode == 1)
      return proven(program(t, p, &dataflash::kProgramWithErase, start, data, written));
    const PartSpec *s = part(type);
    if (s && s->programsWithBuiltInErase) return ZQ_FLASH_TYPE_UNUSABLE;
    opcode = &dataflash::kProgramWithoutErase;
  }

  // Whole blocks inside the range are erased as blocks; the partly covered
  // head and tail keep their neighbouring bytes.
  const uint64_t block = uint64_t{p.erase3Pages} * p.pageSize;
  uint64_t firstBlock = end, blocksEnd = end;
  if (block) {
    firstBlock = roundUp(start, block);
    blocksEnd = roundDown(end, block);
  }
  const bool blocks = block && firstBlock + block <= blocksEnd;
  const uint64_t headEnd = blocks ? firstBlock : end, tailStart = blocks ? blocksEnd : end;
  // Refuse before anything is erased.
  if (p.erase1Pages == 0 && (headEnd > start || end > tailStart))
    return ZQ_MODIFY_PARTIAL_BLOCK;
  // Both sides' neighbouring bytes are saved before anything is erased, so a
  // save that fails (no memory, a read error) loses nothing.
  KeptSectors head(*this, p, start, static_cast<uint32_t>(headEnd));
  KeptSectors tail(*this, p, static_cast<uint32_t>(tailStart), static_cast<uint32_t>(end));
  if (const int r = head.save(t)) return r;
  if (const int r = tail.save(t)) return r;
  if (blocks) {
    for (uint64_t b = firstBlock; b < blocksEnd; b += block) {
      if (const int r = erase(t, p, p.erase3Opcode, static_cast<uint32_t>(b))) {
        log("Flash block erase failed on address 0x%08X\n", static_cast<uint32_t>(b));
        return r;
      }
    }
  }
  if (const int r = head.rewrite(t, opcode)) return r;
  if (const int r = tail.rewrite(t, opcode)) return r;
  return proven(program(t, p, opcode, start, data, written));
}

int Engine::keepSectors(const ZQ_PortHandle &t, const FlashParameters &p, const uint16_t *opcode,
                        uint32_t from, uint32_t to) {
  KeptSectors kept(*this, p, from, to);
  if (const int r = kept.save(t)) return r;
  return kept.rewrite(t, opcode);
}

}  // namespace flash
