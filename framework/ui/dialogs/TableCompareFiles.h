#pragma once

// The rows of the file comparison table: one row per element of the two files (borrowed),
// rebuilt whole whenever a file changes. Cells by column identifier; the background colour
// marks differing rows and the rows only one file has.

#include "ui/dialogs/CompareTableModel.h"

#include <QColor>
#include <QString>

#include <vector>

class CDicomFile;

class TableCompareFiles : public CompareTableModel
{
public:
    // The seven columns in order; "First Value" is the fifth and "Second Value" the seventh.
    static const std::vector<QString>& columnIdentifiers();
    // The cell background of a row's code in a column, for the dark or the light appearance.
    static QColor cellColor(int result, const QString& identifier, bool bDark);
    // "AppleInterfaceStyle" is "Dark".
    static bool isDarkAppearance();

    explicit TableCompareFiles(QObject* parent = nullptr);

    void awakeFromNib();
    void setFirstFile(CDicomFile* pFile);
    void setSecondFile(CDicomFile* pFile);
    void createArray();
    // Null past the rows.
    const NSCompareItem* getSelectedItem(unsigned long row) const;
    std::optional<QString> objectValue(const QString& identifier, long row) const override;

    CDicomFile* pFile1 = nullptr;
    CDicomFile* pFile2 = nullptr;

protected:
    const std::vector<QString>& identifiers() const override { return columnIdentifiers(); }
};
