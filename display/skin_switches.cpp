/*
 * Storage of the skin switches, off until a skin load sets them.
 */
#include "skin_switches.h"

bool UseHighLights = false;
bool HighLightNewItems = false;
