// The connection as the PHY shows it: the rate code (7.C800 bits 3:1), the
// connection code (7.C810 bits 13:9), the resets (1E.0000 bits 15 and 14)
// and the processor hold (1E.C001 bits 0 and 6).  The setters change only
// those bits.
#pragma once

#include <cstdint>

#include "merrowxcvr.h"
#include "simphy/phy.h"

namespace simphy {

void setConnectionCode(Phy& phy, std::uint16_t code);
void setRateCode(Phy& phy, std::uint16_t rate);
void setFullDuplex(Phy& phy, bool on);

// Makes the PHY show `state`: out of reset, processor running (1E.C001 bit 0
// clear), and the connection and rate codes of the state; ZQ_Reset sets the
// soft reset bit and ZQ_ProcessorHeld the two hold bits instead, leaving the
// codes as they were; ZQ_Invalid shows connection code 10.  TARVO sees only
// bits 2:1 of the rate, so its states at 5G and 2.5G cannot be shown on it.
void setConnectionState(Phy& phy, ZQ_ConnectionState state);

}  // namespace simphy
