#include "skin_switches.h"

bool UseHighLights = false;
