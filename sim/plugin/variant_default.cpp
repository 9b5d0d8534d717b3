/*
 * Builds the plug-in variant whose HW_Initialize is able to succeed.
 */
#include "simulator.h"

namespace flashsim {
const bool kInitialiseFails = false;
}
