#pragma once

// The HTML report of an element comparison: the two data sets' elements merged in tag order,
// one table row each, values written as character references. The file comparison names the
// left and right files; the review of a file's changes names the one file.

#include <string>

class CDicomFile;

class ComparisonReport
{
public:
    enum class Variant
    {
        FileComparison,
        ChangesOfFile,
    };

    // The whole document; empty when either file is missing. leftText and rightText are the
    // path fields of the file comparison.
    static std::string document(CDicomFile* pFirst, CDicomFile* pSecond, Variant variant,
                                const std::string& leftText = "", const std::string& rightText = "");
    // Writes the document to an open descriptor; nothing when either file is missing.
    static void writeTo(int fd, CDicomFile* pFirst, CDicomFile* pSecond, Variant variant,
                        const std::string& leftText = "", const std::string& rightText = "");
    // Asks for the file (save panel preset to defaultName, type "html") and writes the document
    // there, replacing an old file only once the new one is complete; says how it went.
    static void exportToFile(const std::string& defaultName, CDicomFile* pFirst, CDicomFile* pSecond, Variant variant,
                             const std::string& leftText = "", const std::string& rightText = "");

    // Text for mark-up: & < > and " as entities.
    static std::string escaped(const std::string& text);
    // A value cell's content: "&nbsp" when empty, else one reference per character of the
    // first 512 UTF-16 units.
    static std::string valueReferences(const std::string& utf8);
};
