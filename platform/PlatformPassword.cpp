/*
 * Passes the password request to the interaction provider and returns its answer.
 */
#include "PlatformPassword.h"

PasswordResult PlatformPassword::Ask(const PasswordRequest& request)
{
    return Interaction::Provider().RunPassword(request);
}
