#pragma once

// One DICOM data set as bytes beside the tree of its elements. Selecting an element selects its
// bytes in the hex view and fills the element table (tag, description, VR, offsets, size,
// value), and a frame of the Pixel Data shows its image; clicking a byte selects the innermost
// element holding it. The bytes are the data set serialised as for a network transfer (no
// preamble, no meta prefix), and every offset is a position in them. Nothing is ever changed.

#include "ui/editors/NSHexViewerBase.h"

#include "PlatformImage.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>

#include <memory>
#include <vector>

class CDicomFile;
class QBoxLayout;
class CDicomHeader;
class CDicomTag;
class QLabel;
class QTableView;
class QTreeView;

// The first and last byte of an element in the serialised data set, both inclusive; false for
// an element without a value position.
bool HexElementSpan(CDicomHeader& dataSet, CDicomTag* tag, uint64_t& first, uint64_t& last);

class NSDicomTagNode
{
public:
    void setDicomTag(CDicomTag* tag);
    CDicomTag* getDicomTag() const { return pDicomTag; }
    void setParent(NSDicomTagNode* parent) { pParent = parent; }
    NSDicomTagNode* getParent() const { return pParent; }
    const std::vector<std::unique_ptr<NSDicomTagNode>>& getSQTagArray() const { return pSQTagArray; }
    // The innermost node whose element holds the position, children first.
    NSDicomTagNode* getDicomTagFromPosition(uint64_t position, CDicomHeader& dataSet);
    int row() const;

private:
    CDicomTag* pDicomTag = nullptr;
    NSDicomTagNode* pParent = nullptr;
    std::vector<std::unique_ptr<NSDicomTagNode>> pSQTagArray;
};

class NSTreeHeaderTags : public QAbstractItemModel
{
public:
    void setDICOMFile(CDicomHeader* dataSet);
    NSDicomTagNode* selectFromPosition(uint64_t position);
    static QString getNameOfNode(const NSDicomTagNode* node);
    QModelIndex indexOfNode(const NSDicomTagNode* node) const;
    NSDicomTagNode* nodeOfIndex(const QModelIndex& index) const;
    const std::vector<std::unique_ptr<NSDicomTagNode>>& topNodes() const { return pTagArray; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CDicomHeader* pDicomFile = nullptr;
    std::vector<std::unique_ptr<NSDicomTagNode>> pTagArray;
};

class TableTagData : public QAbstractTableModel
{
public:
    void setDicomFile(CDicomHeader* dataSet, CDicomTag* tag);
    QString getValueOfRow(int row) const;
    static QString rowLabel(int row);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 9; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CDicomHeader* pDicomFile = nullptr;
    CDicomTag* pDicomTag = nullptr;
};

class NSDicomHeaderHEXViewer : public NSHexViewerBase
{
public:
    NSDicomHeaderHEXViewer();
    ~NSDicomHeaderHEXViewer() override;

    void initialize();
    // Shows the file's data set (none: an empty viewer). The caller's object loses its Pixel
    // Data element, which the viewer's copy of the bytes keeps.
    void setDicomFile(CDicomFile* file);
    void onTreeSelectionChanged();
    void hexValueChanged() override;
    void expandParentsOfItem(const NSDicomTagNode* node);
    void onButtonHelp();

    CDicomHeader* parsedDataSet() const;
    // The node of the tree's selected row, or none.
    NSDicomTagNode* selectedNode() const;
    const QImage& shownImage() const { return imageDicom; }
    size_t frameImageCount() const { return vcImages.size(); }

    QLabel* viewImage = nullptr;
    QTreeView* outlineView = nullptr;
    NSTreeHeaderTags* treeHeaderTags = nullptr;
    TableTagData* tableTagData = nullptr;
    QTableView* tableView = nullptr;

protected:
    NSDicomHeaderHEXViewer(std::string layoutName, std::string helpAnchor);
    void buildWindow(QDialog& window) override;
    // Buttons and rows the file viewer adds.
    virtual void buildExtras(QDialog& window, QBoxLayout& layout);
    void windowDidLoad() override;
    void windowWillClose() override;
    void showParsed();
    void clearFile();

    std::unique_ptr<CDicomFile> pDicomFile;
    QImage imageDicom;
    std::vector<QImage> vcImages;
    std::string m_strHelpAnchor;
};
