#pragma once

// The element table of the header and sequence editors: the rows and columns of the read-only
// table, the character set the values are shown in, the rules of which elements may be edited
// or deleted, and the cell colours that show those rules.

#include "ui/editors/TableHeader.h"

class TableEditHeader : public TableHeader
{
public:
    explicit TableEditHeader(QObject* parent = nullptr);

    // Also takes the header's own character set.
    void setHeader(CDicomHeader* header);
    void setCodePage(const CStringA& codePage) { strCodePage = codePage; }
    const CStringA& getCodePage() const { return strCodePage; }
    // Locks the elements that define the stored image as well.
    void setImageNonEditable(bool locked) { isImageNonEditable = locked; }

    bool isEditableTag(int row) const;
    bool canTagDeleted(int row) const;
    bool isUnknownVRTag(int row) const;
    bool isGroupLengthTag(int row) const;

    // The editing rules by tag.
    bool isEditableTag(unsigned short group, unsigned short element) const;

    QVariant data(const QModelIndex& index, int role) const override;

protected:
    CStringA codePage() const override { return strCodePage; }

private:
    CStringA strCodePage;
    bool isImageNonEditable = false;
};
