#pragma once

// The password prompt of password-protected containers and file sets. Runs through the
// scripting seam (PlatformInteraction.h); the entered text is never logged or stored.

#include "PlatformInteraction.h"

class PlatformPassword
{
public:
    // ok false when the person cancelled.
    static PasswordResult Ask(const PasswordRequest& request);
};
