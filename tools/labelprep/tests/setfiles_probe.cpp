// labelprep_setfiles_probe ROOT: run_setfiles(ROOT), its result as the exit
// status.  Holds labelprep's code: started only through labelprep_guard.
#include "labelprep.h"

int main(int argc, char** argv) { return argc == 2 ? run_setfiles(argv[1]) : 2; }
