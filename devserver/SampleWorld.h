#pragma once
// The sample world's names tests refer to (the demo user, the storage callback); the
// world itself is in devserver/world/.
#include "devserver/world/SampleWorld.h"
