/*
 * Defines the single Settings record that ParseArgs fills and the run shares.
 */
#include "invocation/settings.h"

RunSettings Settings;
