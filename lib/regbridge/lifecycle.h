// Steps that the MDIO engine and the block queues add to the adapter table's
// operations: the queues are created with the table and freed with it, and
// every open sets the MDIO descriptors to their defaults.
#pragma once

#include <cstdint>

namespace regbridge {

// After the initialised flag is set by HW_Initialize.  False (with the error
// state set) undoes the initialisation.
bool on_initialised();
// At the end of every successful HW_OpenAdapter.
void on_adapter_opened(uint32_t index);
// In HW_Close, after the adapters were closed.
void on_closed();

}  // namespace regbridge
