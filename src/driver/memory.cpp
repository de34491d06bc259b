#include "driver/memory.h"
