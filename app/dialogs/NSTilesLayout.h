#pragma once

// The grid of tiles of the frames view or of the series view: sixteen fixed layouts or a
// user-defined number of rows and columns. Each choice shows in the view at once; OK stores the
// view's six layout keys, Cancel puts the stored grid back (unless the view already showed
// another grid than the stored one when the dialog opened).

#include "PlatformWindowController.h"

#include <array>
#include <cstdint>

class NSViewFrames;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class NSTilesLayout : public PlatformWindowController
{
public:
    static constexpr int kLayoutCount = 16;
    // Rows and columns of each fixed layout, by layout index.
    static const std::array<std::array<unsigned int, 2>, kLayoutCount> kLayouts;

    NSTilesLayout();

    // Stores a grid the view's own tile chooser applied, keeping the Layout, Rows and Columns
    // keys in step (a grid outside the fixed layouts is stored as the user-defined one).
    static void storeChosenGrid(bool bFrameView, unsigned int nRows, unsigned int nColumns);

    // Before the window loads: true edits the frames view, false the series view.
    void initWithView(bool bFrameView);
    // The view to lay out; by default the delegate's frames or series view.
    void setView(NSViewFrames* view) { m_pView = view; }

    void UpdateLayout();
    void onBnClickedRadio(int nLayout);
    void onBnClickedUserDefined();
    void onStepperRow();
    void onStepperColumn();
    void onButtonOK() override;

    unsigned int getLayout() const { return m_nLayout; }
    bool isUserDefined() const { return m_bUserDefined; }
    bool isNoChangeView() const { return m_bNoChangeView; }

    std::array<QRadioButton*, kLayoutCount> bnLayout{};
    QCheckBox* bnUserDefined = nullptr;
    QLineEdit* edRows = nullptr;
    QLineEdit* edColumns = nullptr;
    QSpinBox* stRows = nullptr;
    QSpinBox* stColumns = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    NSViewFrames* view() const;
    void readStoredKeys();
    void showUserGrid();

    unsigned int m_nUserRows = 1;
    unsigned int m_nUserColumns = 1;
    unsigned int m_nRows = 1;
    unsigned int m_nColumns = 1;
    bool m_bUserDefined = false;
    unsigned int m_nLayout = 0;
    bool m_bNoChangeView = false;
    bool m_bFrameView = true;
    NSViewFrames* m_pView = nullptr;
};
