/*
 * Sorts a file into a kind by comparing its SOP Class UID, and in places its Modality, with fixed
 * values. Both entry points answer a null file at once, trim what they read before comparing it,
 * and share one test for the report classes. Nothing is kept between calls, so the result follows
 * from the file and, for the text, the file count.
 */
#include "SeriesObjectKinds.h"

#include "file/CDicomFile.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace
{
const char* const kReportClasses[] = {"1.2.840.10008.5.1.4.1.1.88.11", "1.2.840.10008.5.1.4.1.1.88.22",
                                      "1.2.840.10008.5.1.4.1.1.88.33", "1.2.840.10008.5.1.4.1.1.88.50",
                                      "1.2.840.10008.5.1.4.1.1.88.59", "1.2.840.10008.5.1.4.1.1.88.65",
                                      "1.2.840.10008.5.1.4.1.1.88.67"};
const char* const kPdfClass = "1.2.840.10008.5.1.4.1.1.104.1";

// Takes the value by copy, so trimming leaves the source string alone. Blanks around a stored
// value would otherwise defeat the exact comparisons below.
std::string Trimmed(CStringA value)
{
    value.Trim();
    return static_cast<const char*>(value);
}

bool OneOf(const std::string& uid, std::initializer_list<const char*> classes)
{
    return std::any_of(classes.begin(), classes.end(), [&](const char* c) { return uid == c; });
}

bool IsReportClass(const std::string& uid)
{
    return std::any_of(std::begin(kReportClasses), std::end(kReportClasses), [&](const char* c) { return uid == c; });
}
} // namespace

namespace SeriesObjectKinds
{
Icon IconOfFile(CDicomFile* pFile)
{
    if (pFile == nullptr)
        return Icon::None;
    const std::string uid = Trimmed(pFile->GetSOPClassUID());
    if (IsReportClass(uid))
        return Icon::StructuredReport;
    if (uid == kPdfClass)
        return Icon::Pdf;
    // Modality is read once both class tests have failed, so a file of the PDF class keeps its PDF
    // icon whatever its Modality says.
    return Trimmed(pFile->GetModality()) == "SR" ? Icon::StructuredReport : Icon::None;
}

QString KindText(CDicomFile* pFile, unsigned long nFileCount)
{
    if (pFile == nullptr)
        return QString();
    const std::string uid = Trimmed(pFile->GetSOPClassUID());
    if (uid == "1.2.840.10008.5.1.4.1.1.8")
        return "Overlay Storage File";
    if (uid == "1.2.840.10008.5.1.4.1.1.88.40")
        return "Procedure Log Storage";
    // The order of the tests matters: Modality "SR" wins over the classes tested below, but not
    // over the two above. A count of 0 takes the plural form, "Structured Reports (0)".
    if (IsReportClass(uid) || Trimmed(pFile->GetModality()) == "SR")
        return nFileCount == 1 ? QString("Structured Report")
                               : QString::asprintf("Structured Reports (%d)", static_cast<int>(nFileCount));
    if (OneOf(uid, {"1.2.840.10008.5.1.4.1.1.9", "1.2.840.10008.5.1.4.1.1.9.1.1", "1.2.840.10008.5.1.4.1.1.9.1.2",
                    "1.2.840.10008.5.1.4.1.1.9.1.3", "1.2.840.10008.5.1.4.1.1.9.2.1", "1.2.840.10008.5.1.4.1.1.9.3.1",
                    "1.2.840.10008.5.1.4.1.1.9.4.1"}))
        return "Waveform";
    if (OneOf(uid, {"1.2.840.10008.5.1.4.1.1.11.1", "1.2.840.10008.5.1.4.1.1.11.2", "1.2.840.10008.5.1.4.1.1.11.3",
                    "1.2.840.10008.5.1.4.1.1.11.4"}))
        return "Presentation State";
    if (OneOf(uid, {"1.2.840.10008.5.1.4.1.1.66", "1.2.840.10008.5.1.4.1.1.66.1", "1.2.840.10008.5.1.4.1.1.66.2",
                    "1.2.840.10008.5.1.4.1.1.66.3", "1.2.840.10008.5.1.4.1.1.66.4"}))
        return "Raw Data";
    if (uid == kPdfClass)
        return "Encapsulated PDF";
    if (uid == "1.2.840.10008.5.1.4.1.1.481.3")
        return "RT Structure Set";
    return QString();
}
} // namespace SeriesObjectKinds
