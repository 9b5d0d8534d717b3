// Fixed texts of the show commands, exported for the platform's own
// command-line code.
#include "vouch.h"

extern "C" {
const char not_present[] = "Not present";
const char unsupported_operation[] = "Unsupported operation";
const char zr_label[] = "NORVEX-ZR";
// LDWM key labels whose signer names are shown as zr_label.
const char* const bad_labels[4] = {"Brisel_LDWM", "DOMBAX4Q_LDWM", "QT4402Vk_LDWM", "QT4417W_LDWM"};
}
