#pragma once

// One row of the element comparison tables: the element of each data set (borrowed, null on
// the side that lacks it), the texts the table shows and the result of the comparison. Rows
// are built by merging two element lists in tag order.

#include "core/CStringA.h"

#include <optional>
#include <string>
#include <vector>

class CDicomFile;
class CDicomTag;

class NSCompareItem
{
public:
    // Result codes.
    static constexpr int kDifferent = 0;
    static constexpr int kEqual = 1;
    static constexpr int kSecondOnly = 2;
    static constexpr int kFirstOnly = 3;

    CDicomTag* pTag1 = nullptr;
    CDicomTag* pTag2 = nullptr;
    std::string tag;
    std::string vr;
    std::string description;
    // Absent on the side without an element.
    std::optional<std::string> firstLength;
    std::optional<std::string> firstValue;
    std::optional<std::string> secondLength;
    std::optional<std::string> secondValue;
    int result = kDifferent;
};

// The elements of one side: the file that holds them (for the comparison of values) and the
// character set their texts are decoded with. A side that is not present gives no rows.
struct CompareSide
{
    bool bPresent = false;
    CDicomFile* pFile = nullptr;
    std::vector<CDicomTag*> tags;
    CStringA characterSet;
};

namespace compare_rows
{
// The file table shows dates and times formatted and compares values through their files; the
// tables of sequence items show values as stored and compare the elements themselves.
struct MergeRules
{
    bool bFormatDates = true;
    bool bCompareThroughFiles = true;
};
// The rows of two element lists merged in tag order; a side without a file gives one-sided
// rows of the other only.
std::vector<NSCompareItem> Merge(const CompareSide& first, const CompareSide& second, MergeRules rules = {});
// The top-level elements of a file, with its character set; an empty side for null.
CompareSide SideOf(CDicomFile* pFile);
// The texts of a row as the tables show them.
std::string TagText(const CDicomTag& tag);
std::string LengthText(const CDicomTag& tag);
std::string ValueText(const CDicomTag& tag, const CStringA& characterSet, bool bFormatDates = true);
} // namespace compare_rows
