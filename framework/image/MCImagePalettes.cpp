// The built-in display palettes. Their entries run linearly between the fixed rows at
// 0, 64, 128, 192 and 255.

#include "image/MCImage.h"

// Defines the 256-entry colour tables and fills them once during static initialisation.
// BuildPalettes hands five colour stops per table to Ramp, which interpolates the entries between
// them; Custom starts as a copy of Spectrum.
tagINVRGBQUAD Grayscale[256];
tagINVRGBQUAD Blackbody[256];
tagINVRGBQUAD Cardiac[256];
tagINVRGBQUAD Fiveramp[256];
tagINVRGBQUAD Flow[256];
tagINVRGBQUAD Fusion16[256];
tagINVRGBQUAD Ge_color[256];
tagINVRGBQUAD Grayrain[256];
tagINVRGBQUAD Hotiron[256];
tagINVRGBQUAD Nih[256];
tagINVRGBQUAD Spectrum[256];
tagINVRGBQUAD Slope[256];
tagINVRGBQUAD Custom[256];
tagCUSTOMPALETTE* g_lpCustomPalette = nullptr;
int g_nCustomPalette = 0;
int g_nCurrentPalette = 0;

namespace
{

// Plain ints, so differences between stops can go negative. Values must stay within 0 to 255
// because Ramp narrows them to bytes.
struct Stop
{
    int r, g, b;
};

void Ramp(tagINVRGBQUAD* palette, const Stop (&stops)[5])
{
    static const int positions[5] = {0, 64, 128, 192, 255};
    for (int s = 0; s < 4; ++s)
    {
        int a = positions[s], span = positions[s + 1] - a;
        // Both ends are included, so an inner stop is written by two segments, each time with the
        // same exact colour.
        for (int i = a; i <= positions[s + 1]; ++i)
        {
            auto lerp = [&](int from, int to) {
                // Half the span, with the sign of the slope, rounds to nearest because division
                // truncates toward zero. From 0 to 192 over 64 entries, step 1 gives (192 + 32) /
                // 64 = 3; from 72 to 0 it gives 72 + (-72 - 32) / 64 = 71.
                return static_cast<uint8_t>(from +
                                            ((to - from) * (i - a) + (to >= from ? span / 2 : -span / 2)) / span);
            };
            palette[i] = tagINVRGBQUAD{lerp(stops[s].r, stops[s + 1].r), lerp(stops[s].g, stops[s + 1].g),
                                       lerp(stops[s].b, stops[s + 1].b), 0};
        }
    }
}

bool BuildPalettes()
{
    Ramp(Grayscale, {{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}});
    Ramp(Blackbody, {{0, 0, 0}, {192, 0, 0}, {255, 129, 0}, {255, 255, 66}, {255, 255, 255}});
    Ramp(Cardiac, {{72, 192, 0}, {0, 68, 255}, {99, 0, 165}, {235, 104, 0}, {71, 191, 0}});
    Ramp(Fiveramp, {{0, 0, 0}, {0, 65, 0}, {130, 130, 0}, {195, 0, 0}, {255, 255, 255}});
    Ramp(Flow, {{32, 200, 255}, {16, 19, 252}, {3, 0, 0}, {255, 5, 0}, {255, 255, 255}});
    Ramp(Fusion16, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}});
    Ramp(Ge_color, {{0, 0, 0}, {1, 126, 128}, {129, 1, 252}, {255, 129, 3}, {255, 255, 255}});
    Ramp(Grayrain, {{0, 0, 0}, {0, 64, 255}, {0, 255, 128}, {192, 255, 0}, {255, 255, 255}});
    Ramp(Hotiron, {{0, 0, 0}, {127, 0, 0}, {255, 0, 0}, {255, 128, 3}, {255, 255, 255}});
    Ramp(Nih, {{0, 0, 0}, {0, 5, 255}, {7, 255, 5}, {255, 110, 0}, {171, 0, 0}});
    Ramp(Spectrum, {{255, 0, 255}, {0, 65, 255}, {0, 255, 125}, {195, 255, 0}, {255, 0, 0}});
    Ramp(Slope, {{0, 0, 8}, {0, 255, 252}, {8, 255, 0}, {255, 126, 0}, {255, 0, 0}});
    for (int i = 0; i < 256; ++i)
    {
        Grayscale[i] = tagINVRGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        // Needs Spectrum to be finished, so this loop must follow its Ramp call.
        Custom[i] = Spectrum[i];
    }
    return true;
}

// Exists only to run BuildPalettes before main. Initialisers in other source files have no
// guaranteed order relative to this one, so they must not read the palettes.
const bool g_bPalettesBuilt = BuildPalettes();

} // namespace
