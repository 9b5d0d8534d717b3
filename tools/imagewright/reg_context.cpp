// Register contexts: creation, the recording cache, flush and release.
#include <cstdlib>

#include "hw_loader.h"
#include "recording_cache.h"
#include "reg_context.h"

namespace imagewright {

uint32_t findCachedRegister(const RecordingRegisterContext& context, uint32_t reg) {
  for (uint32_t i = 0; i < MAC_REG_CACHE_ENTRIES; ++i)
    if (context.cache[i].reg == reg) return i;
  return MAC_REG_CACHE_ENTRIES;
}

bool recordCachedRegister(RecordingRegisterContext& context, uint32_t index, uint32_t mark,
                          uint32_t reg, uint32_t value) {
  // A hit replaces the mark as well, so passing 0 for an entry that awaits its flush would drop
  // the pending write.
  if (index < MAC_REG_CACHE_ENTRIES) {
    context.cache[index].value = value;
    context.cache[index].mark = mark;
    return true;
  }
  // Entries fill in cursor order and are freed only all together, so an occupied slot at the
  // cursor means that none is free. Once the last entry is taken the cursor wraps to 0, and new
  // registers are refused until resetRecordingCache; a flush frees nothing.
  RecordingCacheEntry& slot = context.cache[context.cursor % MAC_REG_CACHE_ENTRIES];
  if (slot.reg != MAC_REG_CACHE_EMPTY) return false;
  slot = {mark, reg, value};
  context.cursor = (context.cursor + 1) % MAC_REG_CACHE_ENTRIES;
  return true;
}

std::optional<uint32_t> cachedValue(const RecordingRegisterContext& context, uint32_t reg) {
  uint32_t index = findCachedRegister(context, reg);
  if (index == MAC_REG_CACHE_ENTRIES) return std::nullopt;
  return context.cache[index].value;
}

namespace {

template <typename Context>
Context* allocateContext(uint64_t kind, uint32_t adapter, uint32_t port,
                         MacRegReadCallback read, MacRegWriteCallback write) {
  // Plain C objects: the caller releases them with destroyRegisterContext or
  // freeRegisterContext, which free() them.
  auto* context = static_cast<Context*>(std::calloc(1, sizeof(Context)));
  if (!context) return nullptr;
  // The cast requires base to be the first member of RecordingRegisterContext, as asRecording does
  // in the other direction.
  MacRegisterContext* base = reinterpret_cast<MacRegisterContext*>(context);
  *base = {kind, adapter, port, read, write, 0};
  return context;
}

}  // namespace
}  // namespace imagewright

using namespace imagewright;

extern "C" {

MacRegisterContext* createRegisterContext(uint32_t adapter, uint32_t port,
                                          MacRegReadCallback read,
                                          MacRegWriteCallback write) noexcept {
  return allocateContext<MacRegisterContext>(MAC_REG_CONTEXT_DIRECT, adapter, port, read,
                                             write);
}

MacRegisterContext* createRecordingContext(uint32_t adapter, uint32_t port,
                                           MacRegReadCallback read,
                                           MacRegWriteCallback write) noexcept {
  auto* context = allocateContext<RecordingRegisterContext>(MAC_REG_CONTEXT_RECORDING,
                                                            adapter, port, read, write);
  if (!context) return nullptr;
  resetRecordingCache(&context->base);
  return &context->base;
}

// Forgets pending writes without sending them; call flushRecordingContext first to keep them.
void resetRecordingCache(MacRegisterContext* context) noexcept {
  if (!context || !isRecording(context)) return;
  RecordingRegisterContext* recording = asRecording(context);
  for (RecordingCacheEntry& entry : recording->cache) entry.reg = MAC_REG_CACHE_EMPTY;
  recording->cursor = 0;
}

// Writes go out in the order the registers were first cached, each once with its latest value:
// writing A, B, then A again sends A's second value, then B. Entries stay cached with mark 0, so
// later reads still come from the cache.
void flushRecordingContext(MacRegisterContext* context) noexcept {
  if (!context || !isRecording(context)) return;
  for (RecordingCacheEntry& entry : asRecording(context)->cache) {
    if (entry.reg == MAC_REG_CACHE_EMPTY || entry.mark == 0) continue;
    context->write(context->adapter, context->port, entry.reg, entry.value);
    entry.mark = 0;
  }
}

// Must run before unloadInterfaceLibrary, which empties the HW_CloseAdapter slot and would leave
// the adapter open. Marked cache entries are not flushed here.
void destroyRegisterContext(MacRegisterContext** context) noexcept {
  if (!context || !*context) return;
  const HW_InterfaceTable* hw = hwInterfaceTable();
  if (hw->HW_CloseAdapter) hw->HW_CloseAdapter((*context)->adapter);
  freeRegisterContext(*context);
  *context = nullptr;
}

// Frees the memory alone, leaving the adapter open.
void freeRegisterContext(MacRegisterContext* context) noexcept { std::free(context); }

}  // extern "C"
