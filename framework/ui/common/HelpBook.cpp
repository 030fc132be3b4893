/*
 * Keeps one opener in a function-local static, built at first use, and passes help anchors to it.
 */
#include "ui/common/HelpBook.h"

namespace
{
HelpBook::Opener& Installed()
{
    static HelpBook::Opener opener;
    return opener;
}
} // namespace

void HelpBook::SetOpener(Opener opener)
{
    Installed() = std::move(opener);
}

void HelpBook::Open(const std::string& anchor)
{
    if (Installed())
        Installed()(anchor);
}
