// phyupdate: writes and verifies the firmware of the Bay 0 PHY, or prints its
// version.  The launcher decides when the tool entry runs.
#include "phyupdate.h"
#include "procband.h"
#include "quillet.h"

int main(int argc, char** argv) {
  __quillet_init_tls_var_for_memory_tracking();
  return procband_main(argc, argv, kelpos_main);
}
