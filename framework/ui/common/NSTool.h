#pragma once

// The viewer's current mouse tool, with a one-step memory so that a temporary tool (movie
// playback, 19) can hand control back to the tool the user had chosen.

extern "C"
{
    extern int g_nTool;         // the current tool, 1 (pan hand) at start
    extern int g_nPreviousTool; // the remembered tool, 1 at start
}

class NSTool
{
public:
    enum
    {
        kMoviePlayback = 19
    };

    static int getTool();
    // The movie tool is never remembered, so the tool from before it survives any change.
    static void setTool(int tool);
    // Ends the movie tool: the remembered tool becomes current again; nothing otherwise.
    static void restoreTool();
};
