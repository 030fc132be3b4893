#pragma once

// CPoint lives with the other geometry values.
#include "core/Geometry.h"
