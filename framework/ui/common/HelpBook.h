#pragma once

// The help anchors that the windows' Help buttons open. The application installs the opener of
// its help window; without one a Help button does nothing. Main thread only.

#include <functional>
#include <string>

class HelpBook
{
public:
    using Opener = std::function<void(const std::string& anchor)>;
    static void SetOpener(Opener opener);
    static void Open(const std::string& anchor);
};
