#include "AsrDialogsTestSupport.h"
