#include "lifecycle.h"

namespace regbridge {

bool on_initialised() { return true; }
void on_adapter_opened(uint32_t) {}
void on_closed() {}

}  // namespace regbridge
