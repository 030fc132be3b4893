/*
 * Edits, checks and saves the three UID roots held in CDicom's static members. The table kRoots
 * ties each root to its settings key, and loading, checking, setting and storing all run over it.
 * On opening, stored values go into CDicom first and the fields are filled from there; on OK the
 * typed text goes the other way, into CDicom and then into the settings.
 */
#include "dialogs/NSDefineUIDRoots.h"

#include "dialogs/OptionDialogButtons.h"
#include "UserDefaults.h"
#include "dicom/CDicom.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
struct Root
{
    const char* key;
    CStringA* root;
};

// The order must match the fields array in onButtonOK, which pairs field and root by index. Each
// key is both the settings name and the heading of the warning, so changing one loses sight of
// values stored under the old name.
const Root kRoots[] = {
    {"Instance UID Root", &CDicom::m_strSOPInstanceUIDRoot},
    {"Series UID Root", &CDicom::m_strSeriesUIDRoot},
    {"Study UID Root", &CDicom::m_strStudyUIDRoot},
};

// Spaces around pasted text are dropped here, so the check, CDicom and the settings all get the
// same trimmed text.
std::string Ascii(const QLineEdit* field)
{
    return field->text().trimmed().toLatin1().toStdString();
}
} // namespace

NSDefineUIDRoots::NSDefineUIDRoots() : PlatformWindowController("NSDefineUIDRoots") {}

void NSDefineUIDRoots::LoadStoredRoots()
{
    for (const Root& each : kRoots)
        if (const auto stored = UserDefaults::GetString(each.key); stored && CDicom::IsValidUIDRoot(stored->c_str()))
            *each.root = stored->c_str();
}

void NSDefineUIDRoots::buildWindow(QDialog& window)
{
    window.setWindowTitle("Define UID Roots");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    instanceUID = new QLineEdit(&window);
    seriesUID = new QLineEdit(&window);
    studyUID = new QLineEdit(&window);
    for (QLineEdit* field : {instanceUID, seriesUID, studyUID})
        field->setMinimumWidth(320);
    form->addRow("Instance UID Root:", instanceUID);
    form->addRow("Series UID Root:", seriesUID);
    form->addRow("Study UID Root:", studyUID);
    layout->addLayout(form);
    AddOptionButtons(*this, window, *layout, "options_define_uid_roots");
}

void NSDefineUIDRoots::windowDidLoad()
{
    LoadStoredRoots();
    instanceUID->setText(QString::fromLatin1(static_cast<const char*>(CDicom::m_strSOPInstanceUIDRoot)));
    seriesUID->setText(QString::fromLatin1(static_cast<const char*>(CDicom::m_strSeriesUIDRoot)));
    studyUID->setText(QString::fromLatin1(static_cast<const char*>(CDicom::m_strStudyUIDRoot)));
    setCloseCode(CloseCancel);
}

void NSDefineUIDRoots::onButtonOK()
{
    const QLineEdit* fields[] = {instanceUID, seriesUID, studyUID};
    // A root that is not digits and dots would give UIDs no other system accepts.
    for (size_t i = 0; i < 3; ++i)
        if (!CDicom::IsValidUIDRoot(Ascii(fields[i]).c_str()))
        {
            NSUtilities::showWarningMessage(std::string(kRoots[i].key) +
                                            ":\nA UID root is made of digits and dots, without leading zeros, "
                                            "and has at most 40 characters.");
            return;
        }
    // Nothing is set until all three have passed, so a bad third root leaves the first two
    // unchanged as well.
    for (size_t i = 0; i < 3; ++i)
        *kRoots[i].root = Ascii(fields[i]).c_str();
    for (size_t i = 0; i < 3; ++i)
        UserDefaults::SetString(kRoots[i].key, Ascii(fields[i]));
    closeWindow(CloseOK);
}
