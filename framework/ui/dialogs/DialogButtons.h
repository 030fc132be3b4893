#pragma once

// The button row of the dialogs lives with the other windows' shared parts in ui/common.

#include "ui/common/DialogButtons.h"
