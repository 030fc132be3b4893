#pragma once

// CRect lives with the other geometry values.
#include "core/Geometry.h"
