// The exported Set and Get pair of one MACsec record table.
#pragma once

#include "macsec_record.h"
#include "merrowxcvr.h"

// Defines the two exported C functions of one record type, each passing the record's field array
// and the spec to setRecord or getRecord, which check the index and return the result code. The
// port and record pointers are dereferenced unchecked.
#define MACSEC_RECORD_FUNCTIONS(Name, Record, spec)                                     \
  extern "C" ZQ_ReturnCode ZQ_API_Set##Name(const ZQ_PortHandle* port, const Record* r, \
                                            std::uint16_t index) noexcept {             \
    return merrow::setRecord(port, spec, r->field, index);                              \
  }                                                                                     \
  extern "C" ZQ_ReturnCode ZQ_API_Get##Name(const ZQ_PortHandle* port, Record* r,       \
                                            std::uint16_t index) noexcept {             \
    return merrow::getRecord(port, spec, r->field, index);                              \
  }
