/*
 * Requests are completed with defaults and handed to the interaction provider, whose answer is
 * returned unchanged. Both forms of Run end in the one taking a request, so the defaults apply to
 * either.
 */
#include "PlatformAlert.h"

#include <mutex>

namespace
{
std::mutex g_titleMutex;
std::string g_title;
} // namespace

void PlatformAlert::SetApplicationTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(g_titleMutex);
    g_title = title;
}

std::string PlatformAlert::ApplicationTitle()
{
    std::lock_guard<std::mutex> lock(g_titleMutex);
    return g_title;
}

int PlatformAlert::Run(const AlertRequest& request)
{
    AlertRequest titled = request;
    if (titled.title.empty())
        titled.title = ApplicationTitle();
    // A caller can pass an empty list explicitly; the provider still gets at least one button.
    if (titled.buttons.empty())
        titled.buttons = {"OK"};
    return Interaction::Provider().RunAlert(titled);
}

int PlatformAlert::Run(AlertStyle style, const std::string& message, const std::string& informative,
                       const std::vector<std::string>& buttons, const std::string& iconName)
{
    AlertRequest request;
    request.style = style;
    request.message = message;
    request.informative = informative;
    request.buttons = buttons;
    request.iconName = iconName;
    return Run(request);
}
