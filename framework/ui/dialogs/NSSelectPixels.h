#pragma once

// The number of pixels by which the selection commands expand, contract, trace or surround the
// current selection: the feather window's slider, text field and stepper, with a Help button
// that opens the anchor the command gives.

#include "ui/dialogs/NSFeather.h"

#include <string>

class NSSelectPixels : public NSFeather
{
public:
    NSSelectPixels();
    void setHelpAnchor(const std::string& anchor) { helpAnchor = anchor; }
    const std::string& getHelpAnchor() const { return helpAnchor; }
    void buttonHelp() override;

private:
    std::string helpAnchor;
};
