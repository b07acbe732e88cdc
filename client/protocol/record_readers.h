// TAVU_DEFINE_READERS now lives with the engine (support/json/read.h); this
// include keeps the record files that name it here working.
#pragma once

#include "support/json/read.h"
