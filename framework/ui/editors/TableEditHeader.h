#pragma once

// The element table of the header and sequence editors: the rows and columns of the read-only
// table, the character set the values are shown in, the rules of which elements may be edited
// or deleted, and the cell colours that show those rules.

#include "ui/editors/TableHeader.h"

class TableEditHeader : public TableHeader
{
public:
    explicit TableEditHeader(QObject* parent = nullptr);

    void setHeader(CDicomHeader* header);
    // The character set of a data set without its own (0008,0005), such as a sequence item.
    void setCodePage(const CStringA& codePage) { strCodePage = codePage; }
    // The header's own character set when it holds one, else the one given.
    CStringA getCodePage() const { return codePage(); }
    // Locks the elements that define the stored image as well.
    void setImageNonEditable(bool locked) { isImageNonEditable = locked; }

    bool isEditableTag(int row) const;
    bool canTagDeleted(int row) const;
    bool isUnknownVRTag(int row) const;
    bool isGroupLengthTag(int row) const;

    // The editing rules by tag.
    bool isEditableTag(unsigned short group, unsigned short element) const;
    // The elements that say how the stored pixel data is laid out: a new value over pixels
    // that did not change would describe other pixels.
    static bool describesStoredPixels(unsigned short group, unsigned short element);

    QVariant data(const QModelIndex& index, int role) const override;
    CStringA codePage() const override;

private:
    CStringA strCodePage;
    bool isImageNonEditable = false;
};
