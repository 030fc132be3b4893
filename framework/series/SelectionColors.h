#pragma once

// The colours kept selections receive in turn when none is given (0xRRGGBB values, handed to
// MCRegion::SetColor unchanged).
constexpr int SELECTION_COLOR_COUNT = 27;
extern const int SelectionColors[SELECTION_COLOR_COUNT];
