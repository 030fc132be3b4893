#pragma once

// The rows of the sequence item comparison: the elements of one item of each sequence side by
// side, with the file table's columns, texts and colours. Values show as stored and two
// elements are equal when the elements themselves are (their items included).

#include "ui/dialogs/TableCompareFiles.h"

class TableCompareSQ : public TableCompareFiles
{
public:
    explicit TableCompareSQ(QObject* parent = nullptr);

    void awakeFromNib();
    void setCodePage1(const CStringA& characterSet) { strCodePage1 = characterSet; }
    void setCodePage2(const CStringA& characterSet) { strCodePage2 = characterSet; }
    // The chosen item of each sequence, null where that sequence has none; rebuilds the rows.
    void setTag1(CDicomTag* pFirstItem, CDicomTag* pSecondItem);
    void createArray();

    CDicomTag* pSQTag1 = nullptr;
    CDicomTag* pSQTag2 = nullptr;
    CStringA strCodePage1;
    CStringA strCodePage2;
};
