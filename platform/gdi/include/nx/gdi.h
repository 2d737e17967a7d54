// The graphics engine substitute: records and constants of the driver interface, the services a
// driver calls, and the engine host's construction API.
#pragma once

#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/gdi-types.h"
