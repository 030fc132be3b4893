/*
 * Turns study records into the rows and cell texts of the study table. setResults() stores a copy
 * of the found studies and resets the model, and objectValue() then answers from that copy by
 * column title. The titles given to the constructor and those compared in objectValue() must agree
 * letter for letter, since an unknown title yields an empty text. reload() is for records changed
 * in place, when the number of rows is still the same.
 */
#include "TableDBStudy.h"

#include "core/Portability.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"

namespace
{
QString Text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Dates and times as the table shows them, decoded in the default character set.
QString Decoded(const CStringA& value)
{
    return QString::fromStdString(NSDicomString::getString(value, ""));
}
} // namespace

TableDBStudy::TableDBStudy(QObject* parent)
    : DBResultTable({"#", "Patient Name", "Patient ID", "Sex", "Birth Date", "Institution", "Referring Physician",
                     "Accession Number", "Study ID", "Study Date", "Study Time", "Study Description",
                     "Modalities in study", "Series", "Files", "Images", "Status"},
                    parent)
{
}

void TableDBStudy::setResults(const std::vector<NSDBStudy>* results)
{
    beginResetModel();
    // A null pointer empties the table. The copy is replaced between the begin and end calls so
    // that views drop their old indexes first.
    vcResultsStudy = results != nullptr ? *results : std::vector<NSDBStudy>();
    endResetModel();
    // The selection comes last because a model reset clears whatever the view had selected.
    selectItem(0);
}

void TableDBStudy::reload()
{
    // With no rows the last index would be row -1, which is not valid, so nothing is announced.
    if (!vcResultsStudy.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QString TableDBStudy::objectValue(const QString& identifier, int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return QString();
    const NSDBStudy& study = vcResultsStudy[static_cast<size_t>(row)];
    if (identifier == "#")
        return QString::asprintf("%4d", row + 1);
    if (identifier == "Patient Name")
        return Text(DBPersonNameForDisplay(study.patient.PATIENT_NAME));
    if (identifier == "Patient ID")
        return Text(study.patient.PATIENT_ID);
    if (identifier == "Sex")
        return Text(study.patient.PATIENT_SEX);
    if (identifier == "Birth Date")
        return Decoded(DateAddDelimiters(study.patient.PATIENT_BIRTHDATE.c_str()));
    if (identifier == "Institution")
        return Text(study.INSTITUTION_NAME);
    if (identifier == "Referring Physician")
        return Text(study.REFER_PHYSICIAN);
    if (identifier == "Accession Number")
        return Text(study.ACCESSION_NUMBER);
    if (identifier == "Study ID")
        return Text(study.STUDY_ID);
    if (identifier == "Study Date")
        return Decoded(DateAddDelimiters(study.STUDY_DATE.c_str()));
    if (identifier == "Study Time")
        return Decoded(FormatTime(study.STUDY_TIME.c_str(), false));
    if (identifier == "Study Description")
        return Text(study.STUDY_DESCRIPTION);
    if (identifier == "Modalities in study")
        return Text(study.MODALITIES_IN_STUDY);
    if (identifier == "Series")
        return Text(study.SERIES_IN_STUDY);
    if (identifier == "Files")
        return Text(study.FILES_IN_STUDY);
    if (identifier == "Images")
        return Text(study.FRAMES_IN_STUDY);
    if (identifier == "Status")
        return study.STUDY_STATUS != 0 ? "Read" : "Unread";
    return QString();
}
