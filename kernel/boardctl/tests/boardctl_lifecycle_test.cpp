#include "boardctl_fixture.h"
