/*
 * Tracks the current mouse tool: from tool 5, setTool(19) remembers 5, and restoreTool brings it
 * back.
 */
#include "ui/common/NSTool.h"

extern "C"
{
    int g_nTool = 1;
    int g_nPreviousTool = 1;
}

int NSTool::getTool()
{
    return g_nTool;
}

void NSTool::setTool(int tool)
{
    if (g_nTool != kMoviePlayback)
        g_nPreviousTool = g_nTool;
    g_nTool = tool;
}

void NSTool::restoreTool()
{
    if (g_nTool == kMoviePlayback)
        g_nTool = g_nPreviousTool;
}
