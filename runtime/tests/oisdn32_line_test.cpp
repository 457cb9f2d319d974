// Line object: requests, callbacks and buffers.
#include "oisdn32_fixture.h"
