#pragma once

// The rows of the ultrasound current selection statistics: the frames of the current
// selection table, with the area in the chosen region's units and the two unit names.

#include "ui/dialogs/TableSelectionInformation.h"
#include "ui/dialogs/UltrasoundStatistics.h"

class TableUSSelectionInfo : public UltrasoundRows<TableSelectionInformation>
{
public:
    using UltrasoundRows::UltrasoundRows;
};
