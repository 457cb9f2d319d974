// Line events through the Qt adapter.
#include "oisdn32_fixture.h"
