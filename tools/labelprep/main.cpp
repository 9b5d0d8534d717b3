// labelprep takes no options; its arguments are ignored.
#include "labelprep.h"

int main() { return labelprep_run(); }
