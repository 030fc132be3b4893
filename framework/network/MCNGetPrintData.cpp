/*
 * Holds the fixed terms for DICOM print settings and picks one by index, falling back on a table's
 * first entry, so the order of the entries matters.
 */
#include "network/MCNGetPrintData.h"

// The blanks pad the terms to an even length, as DICOM values require; a comparison has to include
// them.
const std::vector<CStringA> MCNGetPrintData::m_vPrintPriority = {"HIGH", "MED ", "LOW "};
const std::vector<CStringA> MCNGetPrintData::m_vMediumType = {"PAPER", "CLEAR FILM", "BLUE FILM", "MAMMO CLEAR FILM",
                                                              "MAMMO BLUE FILM"};
const std::vector<CStringA> MCNGetPrintData::m_vFilmDestination = {"MAGAZINE", "PROCESSOR", "BIN_1", "BIN_2"};
const std::vector<CStringA> MCNGetPrintData::m_vFilmOrientation = {"PORTRAIT", "LANDSCAPE"};
const std::vector<CStringA> MCNGetPrintData::m_vFilmSize = {
    "8INX10IN",  "8_5INX11IN", "10INX12IN", "10INX14IN", "11INX14IN", "11INX17IN", "14INX14IN",
    "14INX17IN", "24CMX24CM",  "24CMX30CM", "35CMX43CM", "A4",        "A3"};
// Readable forms of m_vFilmSize in the same order: index 7 is 14INX17IN there and 14in X 17in
// here. Change both together.
const std::vector<CStringA> MCNGetPrintData::m_vFilmSize2 = {
    "8in X 10in",  "8_5in X 11in", "10in X 12in", "10in X 14in", "11in X 14in", "11in X 17in", "14in X 14in",
    "14in X 17in", "24cm X 24cm",  "24cm X 30cm", "35cm X 43cm", "A4",          "A3"};
const std::vector<CStringA> MCNGetPrintData::m_vDensity = {"BLACK", "WHITE"};
const std::vector<CStringA> MCNGetPrintData::m_vTrim = {"NO", "YES"};
const std::vector<CStringA> MCNGetPrintData::m_vMagnificationType = {"REPLICATE", "BILINEAR", "CUBIC", "NONE"};
// Columns come before rows: STANDARD\2,3 is 2 across and 3 down, 6 images.
const std::vector<CStringA> MCNGetPrintData::m_vImageDisplayFormat = {
    "STANDARD\\1,1", "STANDARD\\1,2", "STANDARD\\2,1", "STANDARD\\2,2", "STANDARD\\2,3",
    "STANDARD\\2,4", "STANDARD\\3,3", "STANDARD\\3,4", "STANDARD\\3,5", "STANDARD\\4,4",
    "STANDARD\\4,5", "STANDARD\\4,6", "STANDARD\\5,6", "STANDARD\\5,7"};
const std::vector<CStringA> MCNGetPrintData::m_vResolution = {"STANDARD", "HIGH"};

CStringA MCNGetPrintData::Entry(const std::vector<CStringA>& table, unsigned int index)
{
    if (table.empty())
        return CStringA();
    // Index 2 in m_vTrim is past the end and gives "NO".
    return index < table.size() ? table[index] : table[0];
}
