// The variant whose HW_Initialize finds no device.
#include "simulator.h"

namespace flashsim {
const bool kInitialiseFails = true;
}
