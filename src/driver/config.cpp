#include "driver/config.h"
