/*
 * Lines up the elements of two sequence items, reusing the file table's columns and cell lookup.
 * ItemSide turns each borrowed item into a side for the merge, and createArray puts the merged
 * rows into theArray.
 */
#include "ui/dialogs/TableCompareSQ.h"

#include "dicom/CDicomTag.h"

namespace
{
CompareSide ItemSide(CDicomTag* pItem, const CStringA& characterSet)
{
    CompareSide side;
    if (pItem == nullptr)
        return side;
    // Set even for an item that holds no elements.
    side.bPresent = true;
    for (unsigned long i = 0; i < pItem->GetSQTagCount(); ++i)
        side.tags.push_back(pItem->GetSQTag(i));
    side.characterSet = characterSet;
    return side;
}
} // namespace

TableCompareSQ::TableCompareSQ(QObject* parent) : TableCompareFiles(parent) {}

void TableCompareSQ::awakeFromNib()
{
    TableCompareFiles::awakeFromNib();
    pSQTag1 = nullptr;
    pSQTag2 = nullptr;
}

void TableCompareSQ::setTag1(CDicomTag* pFirstItem, CDicomTag* pSecondItem)
{
    pSQTag1 = pFirstItem;
    pSQTag2 = pSecondItem;
    createArray();
}

void TableCompareSQ::createArray()
{
    beginResetModel();
    // The code pages are read here and their setters rebuild nothing, so they have to be set
    // before setTag1.
    theArray = compare_rows::Merge(ItemSide(pSQTag1, strCodePage1), ItemSide(pSQTag2, strCodePage2),
                                   compare_rows::MergeRules{false, false});
    endResetModel();
}
