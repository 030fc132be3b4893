#pragma once

// What the database tab and the database series window do alike with stored series: each
// opens its own connection to the database the network engine was pointed at, does its work
// and closes it.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

class NSSQLServer;

namespace DatabaseActions
{
// Opens the engine's database; a warning "Cannot connect with sql database!" when it fails.
bool Open(NSSQLServer& server);
// Appends the series' stored files in image-number order; false without a file or a database.
bool SeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey);
// Opens the series in the viewer as a file set of its own.
void OpenSeries(const NSDBSeries& series);
// Removes the series' rows and, for series in the storage tree, the folders left unused.
void DeleteSeries(NSDBSeries& series);
// Removes each series so, one step of a progress window with Cancel each; a cancel keeps the
// series not yet reached. "" when all went, else the message that says how many did.
std::string DeleteSeries(std::vector<NSDBSeries>& series);
// The first image of the series' first file; null when there is none to show.
QImage Preview(const NSDBSeries& series);
// Result table rows: alternating backgrounds, darker in the dark appearance.
QColor RowColor(int nRow);
// A stored patient name as one folder name that stays inside its parent.
std::string PatientFolderName(const std::string& strName);
// The first "<folder>Series%04d" (folder ending in "/") that does not exist yet.
std::string NextSeriesFolder(const std::string& strPatientFolder);
// A ZIP archive with a DICOMDIR of the series, saved where the person chooses.
void CreateZipFile(const std::vector<NSDBSeries>& series);
// Copies each series folder into "<folder>/<patient>/Series%04d"; bCountedMessage tells one
// series from several in the closing message.
void CopyToFolder(const std::vector<NSDBSeries>& series, bool bCountedMessage);
// A folder panel (new folders allowed); the chosen folder, or "".
std::string ChooseFolder(const std::string& title, const std::string& start = "");
// Asks before deleting, naming each study's patient, the study and how many images go.
bool ConfirmDelete(const std::vector<NSDBSeries>& series);
} // namespace DatabaseActions
