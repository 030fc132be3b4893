#pragma once

// Which instance UIDs are to be replaced by new ones: SOP instance, series, study (all three
// on at load). The caller reads the choices after a result of 1 and makes the change itself.

#include "PlatformWindowController.h"

#include <vector>

class CDicomFile;
class QCheckBox;

class NSChangeUIDs : public PlatformWindowController
{
public:
    NSChangeUIDs();

    bool changeSOPInstanceUID() const;
    bool changeSeriesInstanceUID() const;
    bool changeStudyInstanceUID() const;

    // Gives the files new UIDs of the chosen kinds: every file a SOP instance UID of its own
    // (its meta header's copy too), one new series UID per old one and one new study UID per
    // old one, so files that shared a series or study still do.
    static void renewUIDs(const std::vector<CDicomFile*>& files, bool bSOPInstance, bool bSeries, bool bStudy);

    QCheckBox* checkSOPInstanceUID = nullptr;
    QCheckBox* checkSeriesInstanceUID = nullptr;
    QCheckBox* checkStudyInstanceUID = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
