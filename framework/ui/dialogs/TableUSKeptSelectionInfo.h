#pragma once

// The rows of the ultrasound kept selection statistics: the kept selections of the active
// frame, with the area in the chosen region's units and the two unit names.

#include "ui/dialogs/TableKeptSelectionInformation.h"
#include "ui/dialogs/UltrasoundStatistics.h"

class TableUSKeptSelectionInfo : public UltrasoundRows<TableKeptSelectionInformation>
{
public:
    using UltrasoundRows::UltrasoundRows;
};
