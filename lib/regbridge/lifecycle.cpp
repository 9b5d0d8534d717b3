/*
 * Forwards each lifecycle step to the block queues or the MDIO parameter defaults.
 */
#include "lifecycle.h"

#include "block_queue.h"
#include "regbridge.h"

namespace regbridge {

bool on_initialised() { return blocks::create(); }
void on_adapter_opened(uint32_t index) { SetDefaultMdioParameters(index); }
void on_closed() { blocks::destroy(); }

}  // namespace regbridge
