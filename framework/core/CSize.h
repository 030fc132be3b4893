#pragma once

// CSize lives with the other geometry values.
#include "core/Geometry.h"
