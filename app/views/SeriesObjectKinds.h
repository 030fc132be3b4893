#pragma once

// What kind of object a series holds, told from its first or current file's SOP Class UID
// (and Modality): the views show icons for reports and PDF documents instead of frames, and
// the thumbnail pane names the kind of a series that has no image to count.

#include <QString>

class CDicomFile;

namespace SeriesObjectKinds
{
enum class Icon
{
    None,
    StructuredReport,
    Pdf
};

// The icon a tile shows for a file: the seven structured-report classes or Modality "SR" give
// the report icon, the encapsulated PDF class the PDF icon; None for every other file.
Icon IconOfFile(CDicomFile* pFile);
// The pane's kind line of a series without an image: "Structured Report" or
// "Structured Reports (%d)" by the file count, "Encapsulated PDF", "Waveform", and so on;
// empty for a class the pane does not name.
QString KindText(CDicomFile* pFile, unsigned long nFileCount);
} // namespace SeriesObjectKinds
