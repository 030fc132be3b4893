#pragma once

// Asks how many zero bytes the element hex editor adds.

#include "PlatformWindowController.h"

#include <cstdint>

class QLineEdit;

class NSAddBytes : public PlatformWindowController
{
public:
    NSAddBytes();

    // The typed count when it is above 0, else 0.
    uint64_t getNumberOfBytes() const;

    QLineEdit* textFieldNumberOfBytes = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
