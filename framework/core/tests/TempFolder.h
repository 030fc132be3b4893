#pragma once

// The shared temporary folder under the name older tests include.

#include "core/tests/TestSupport.h"

using testsupport::TempFolder;
