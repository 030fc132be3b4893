#pragma once

// The DICOMDIR outline: one file set (a DICOMDIR, a folder or a list of files) as a tree of
// small nodes, served to a tree view. The root row stands for the file set, then patients,
// studies and, when switched on, series and files. Each node keeps the model positions of its
// record (NSTreeContent), which the owning window uses to address the file set.
//
// The tree is built eagerly from the model on every set call and answered from the nodes
// alone; the model is borrowed and must outlive the outline. The outline never changes the
// model, nor the check flags: a click on a check box is only reported (checkboxClicked), and
// the owning window decides what it means. Main thread only.

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDicomDir;
class CDicomDirContent;
class QTreeView;
class QWidget;

// Level codes of NSTreeContent::nType.
enum : int32_t
{
    kTreeNone = 0,
    kTreePatient = 1,
    kTreeStudy = 2,
    kTreeSeries = 3,
    kTreeImage = 4,
};

// The payload of a patient, study, series or image node: model positions from 0.
class NSTreeContent
{
public:
    int32_t nType = kTreeNone;
    uint32_t nPatient = 0;
    uint32_t nStudy = 0;
    uint32_t nSeries = 0;
    uint32_t nImage = 0;
    bool bSelected = false;
    CDicomDirContent* lpContent = nullptr; // borrowed from the model
};

// What the tree view is handed for a row; the outline knows each item's parent and row.
class NSTreeItem : public std::enable_shared_from_this<NSTreeItem>
{
public:
    virtual ~NSTreeItem() = default;
    NSTreeItem* parentItem() const { return m_pParent; }
    int rowInParent() const { return m_nRow; }

protected:
    template <class Child> static void adopt(NSTreeItem* parent, const std::vector<std::shared_ptr<Child>>& children)
    {
        for (size_t i = 0; i < children.size(); ++i)
        {
            children[i]->m_pParent = parent;
            children[i]->m_nRow = static_cast<int>(i);
        }
    }

private:
    NSTreeItem* m_pParent = nullptr;
    int m_nRow = 0;
};

class NSImageNode : public NSTreeItem
{
public:
    void setPath(std::string path) { m_strPath = std::move(path); }
    const std::string& getPath() const { return m_strPath; }
    void setName(std::string name) { m_strName = std::move(name); }
    const std::string& getName() const { return m_strName; }
    void setContent(std::shared_ptr<NSTreeContent> content) { m_pContent = std::move(content); }
    NSTreeContent* getContent() const { return m_pContent.get(); }

private:
    std::string m_strPath;
    std::string m_strName;
    std::shared_ptr<NSTreeContent> m_pContent;
};

// Patient, study and series nodes share one shape: a name, the child nodes, the content
// record and a current-child number kept for the owner.
template <class Child> class NSLevelNode : public NSTreeItem
{
public:
    using Children = std::vector<std::shared_ptr<Child>>;
    void setName(std::string name) { m_strName = std::move(name); }
    const std::string& getName() const { return m_strName; }
    void setContent(std::shared_ptr<NSTreeContent> content) { m_pContent = std::move(content); }
    NSTreeContent* getContent() const { return m_pContent.get(); }
    const Children& children() const { return m_children; }
    void setChildren(Children children)
    {
        m_children = std::move(children);
        adopt(this, m_children);
    }
    int32_t getCurrent() const { return m_nCurrent; }
    void setCurrent(int32_t n) { m_nCurrent = n; }

private:
    std::string m_strName;
    Children m_children;
    std::shared_ptr<NSTreeContent> m_pContent;
    int32_t m_nCurrent = 0;
};

class NSSeriesNode : public NSLevelNode<NSImageNode>
{
public:
    const Children& getImage() const { return children(); }
    void setImage(Children images) { setChildren(std::move(images)); }
};

class NSStudyNode : public NSLevelNode<NSSeriesNode>
{
public:
    const Children& getSeries() const { return children(); }
    void setSeries(Children series) { setChildren(std::move(series)); }
};

class NSPatientNode : public NSLevelNode<NSStudyNode>
{
public:
    const Children& getStudy() const { return children(); }
    void setStudy(Children studies) { setChildren(std::move(studies)); }
};

using NSPatientArray = std::vector<std::shared_ptr<NSPatientNode>>;

// The root row: the file set itself.
class NSDataDICOMDIR : public NSTreeItem
{
public:
    void setPatient(std::shared_ptr<NSPatientArray> patients)
    {
        m_pPatients = std::move(patients);
        if (m_pPatients)
            adopt(this, *m_pPatients);
    }
    const std::shared_ptr<NSPatientArray>& getPatient() const { return m_pPatients; }
    size_t patientCount() const { return m_pPatients ? m_pPatients->size() : 0; }
    void setContent(std::shared_ptr<NSTreeContent> content) { m_pContent = std::move(content); }
    NSTreeContent* getContent() const { return m_pContent.get(); }
    int32_t getCurrentPatient() const { return m_nCurrentPatient; }
    void setCurrentPatient(int32_t n) { m_nCurrentPatient = n; }
    bool getSelected() const { return m_bSelected; }
    void setSelected(bool bSelected) { m_bSelected = bSelected; }

private:
    std::shared_ptr<NSPatientArray> m_pPatients;
    std::shared_ptr<NSTreeContent> m_pContent;
    int32_t m_nCurrentPatient = 0;
    bool m_bSelected = false;
};

class TreeDICOMDIR : public QAbstractItemModel
{
public:
    explicit TreeDICOMDIR(QObject* parent = nullptr);
    ~TreeDICOMDIR() override;

    // Each of these rebuilds the whole tree (every check flag cleared); a null file set keeps
    // the tree shown before.
    void setDICOMDIR(CDicomDir* pDir);
    void setDICOMDIR(CDicomDir* pDir, bool bShowSeries, bool bShowFiles);
    void setShowSeries(bool bShow);
    void setShowFiles(bool bShow);
    void setHasCheckboxes(bool bHas);
    bool hasCheckboxes() const { return m_bHasCheckboxes; }

    // The file set given to setDICOMDIR (still its caller's) and the rows built from it (the model's).
    CDicomDir* getDicomDir() const { return dicomDir; }
    NSDataDICOMDIR* getDataDICOMDIR() const { return dataDICOMDIR.get(); }
    const std::shared_ptr<NSPatientArray>& getArrayPatient() const { return pArrayPatient; }

    // The outline's answers by item (null for the invisible top) and by column title
    // ("Selected" answers 0 or 1, any other title the row's text).
    long numberOfChildrenOfItem(const NSTreeItem* item) const;
    NSTreeItem* child(long index, const NSTreeItem* item) const;
    bool isItemExpandable(const NSTreeItem* item) const;
    QVariant objectValue(const QString& columnTitle, const NSTreeItem* item) const;

    // The item of a view's index, and the index of an item (column 0).
    static NSTreeItem* itemOf(const QModelIndex& index);
    // The item of the first selected row of a view over this model; null with none selected.
    static NSTreeItem* selectedItem(const QTreeView& view);
    QModelIndex indexOf(const NSTreeItem* item) const;
    // The content record of a patient, study, series or image item; null for others.
    static NSTreeContent* contentOf(const NSTreeItem* item);

    // The item model over the node tree, one column; with check boxes the "Selected" value is
    // the row's check state.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The pickers' start: the root row expanded with everything below it, and, when asked,
    // the first study of the first patient selected (nothing without one).
    void presentIn(QTreeView& view, bool bSelectFirstStudy);

    // Tells the views to read every row again (after the owner changed check flags).
    void reloadData();

    // A click into a row's check box; the flags are the owner's to change.
    std::function<void(const QModelIndex&)> checkboxClicked;

private:
    void build();

    CDicomDir* dicomDir = nullptr;
    std::shared_ptr<NSDataDICOMDIR> dataDICOMDIR;
    std::shared_ptr<NSPatientArray> pArrayPatient;
    bool showSeries = false;
    bool showFiles = false;
    bool m_bHasCheckboxes = false;
};

// A tree view of a new outline, both children of the window, without a header.
QTreeView* MakeOutlineView(QWidget& window, TreeDICOMDIR*& tree);
