// The recording context's cache steps, shared by the context functions and
// the register operations.
#pragma once

#include <cstdint>
#include <optional>

#include "reg_context.h"

namespace imagewright {

inline bool isRecording(const MacRegisterContext* context) {
  return context->kind == MAC_REG_CONTEXT_RECORDING;
}

inline RecordingRegisterContext* asRecording(MacRegisterContext* context) {
  return reinterpret_cast<RecordingRegisterContext*>(context);
}

// Index of the entry caching reg, or MAC_REG_CACHE_ENTRIES when none does.
uint32_t findCachedRegister(const RecordingRegisterContext& context, uint32_t reg);

// Updates entry `index`, or with index MAC_REG_CACHE_ENTRIES takes the entry
// at the cursor.  Returns false when the register is not cached and the cache
// is full (nothing recorded; entries are never evicted).
bool recordCachedRegister(RecordingRegisterContext& context, uint32_t index, uint32_t mark,
                          uint32_t reg, uint32_t value);

// The cached value of reg, if any.
std::optional<uint32_t> cachedValue(const RecordingRegisterContext& context, uint32_t reg);

}  // namespace imagewright
