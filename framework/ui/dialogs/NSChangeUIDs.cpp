/*
 * Asks which kinds of DICOM instance UID to replace, and offers the replacement itself as a static
 * function. The dialog only reports its three check boxes; renewUIDs takes the choices as flags
 * and touches no window state. Study and series UIDs go through Renew, which maps old values to
 * new ones across the whole list, while SOP instance UIDs are made one per file.
 */
#include "ui/dialogs/NSChangeUIDs.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/DialogButtons.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <map>
#include <string>

namespace
{
std::string NewUID(const CStringA& root)
{
    char uid[128] = {};
    CDicom::GenerateUniqueIdentifier(uid, root);
    return uid;
}

void SetUID(CDicomFile& file, unsigned short group, unsigned short element, const std::string& uid)
{
    CDicomTag tag(group, element, uid.c_str());
    tag.ValidateTag(nullptr);
    file.AddTag(&tag);
}

// The text of a UI element without its padding.
std::string UIDOf(CDicomFile& file, unsigned short group, unsigned short element)
{
    // 0xFFFFFFFF marks an undefined length and is no byte count, so such an element reads as
    // empty, like a missing one.
    const CDicomTag* tag = file.GetTag(group, element);
    if (tag == nullptr || tag->GetData() == nullptr || tag->GetDataSize() == 0xFFFFFFFFu)
        return "";
    std::string text(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    // DICOM pads UI values to an even length with a null byte. Without the trim, a padded and an
    // unpadded copy of one UID would count as two old values in Renew.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Replaces the element's UID in every file, the same old value by the same new one.
void Renew(const std::vector<CDicomFile*>& files, unsigned short element, const CStringA& root)
{
    // The map lives for one call, so files that share a series or study must be passed together;
    // split over two calls they would get different new UIDs.
    std::map<std::string, std::string> renewed;
    for (CDicomFile* file : files)
    {
        if (file == nullptr || file->GetTag(static_cast<unsigned short>(0x0020), element) == nullptr)
            continue;
        // try_emplace adds an entry only for an old value not met before, and only then is a UID
        // generated. Old values A, A, B become X, X, Y.
        auto [at, bNew] = renewed.try_emplace(UIDOf(*file, 0x0020, element));
        if (bNew)
            at->second = NewUID(root);
        SetUID(*file, 0x0020, element, at->second);
    }
}
} // namespace

NSChangeUIDs::NSChangeUIDs() : PlatformWindowController("NSChangeUIDs") {}

void NSChangeUIDs::buildWindow(QDialog& window)
{
    window.setWindowTitle("Change UIDs");
    auto* layout = new QVBoxLayout(&window);
    checkSOPInstanceUID = new QCheckBox("New SOP Instance UID", &window);
    checkSeriesInstanceUID = new QCheckBox("New Series Instance UID", &window);
    checkStudyInstanceUID = new QCheckBox("New Study Instance UID", &window);
    for (QCheckBox* box : {checkSOPInstanceUID, checkSeriesInstanceUID, checkStudyInstanceUID})
        layout->addWidget(box);
    AddDialogButtons(*this, window, *layout);
}

void NSChangeUIDs::windowDidLoad()
{
    setCloseCode(CloseCancel);
    for (QCheckBox* box : {checkSOPInstanceUID, checkSeriesInstanceUID, checkStudyInstanceUID})
        box->setChecked(true);
}

bool NSChangeUIDs::changeSOPInstanceUID() const
{
    // The box is null until buildWindow has run, so a window not yet built answers no.
    return checkSOPInstanceUID != nullptr && checkSOPInstanceUID->isChecked();
}

bool NSChangeUIDs::changeSeriesInstanceUID() const
{
    return checkSeriesInstanceUID != nullptr && checkSeriesInstanceUID->isChecked();
}

bool NSChangeUIDs::changeStudyInstanceUID() const
{
    return checkStudyInstanceUID != nullptr && checkStudyInstanceUID->isChecked();
}

void NSChangeUIDs::renewUIDs(const std::vector<CDicomFile*>& files, bool bSOPInstance, bool bSeries, bool bStudy)
{
    if (bStudy)
        Renew(files, 0x000D, CDicom::m_strStudyUIDRoot);
    if (bSeries)
        Renew(files, 0x000E, CDicom::m_strSeriesUIDRoot);
    if (!bSOPInstance)
        return;
    for (CDicomFile* file : files)
    {
        if (file == nullptr)
            continue;
        const std::string uid = NewUID(CDicom::m_strSOPInstanceUIDRoot);
        SetUID(*file, 0x0008, 0x0018, uid);
        // DICOM wants (0002,0003) to match the data set's (0008,0018), so both get the same UID.
        // The meta element is replaced where present and not added where absent.
        if (file->GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)) != nullptr)
            SetUID(*file, 0x0002, 0x0003, uid);
    }
}
