/*
 * Lets the user choose how many rows and columns of tiles a view shows and applies each choice to
 * the view at once. The choice is either an index into the table of fixed layouts or a
 * user-defined pair of counts, and one flag tells which of them holds. initWithView has to run
 * before the window loads, because it fills the members the controls are set from. The clicks and
 * steppers change those members and then call UpdateLayout. The settings are written on OK, so on
 * any other close they can be read again to restore the earlier grid.
 */
#include "dialogs/NSTilesLayout.h"

#include "dialogs/OptionDialogButtons.h"
#include "shell/AppDelegate.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "UserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>

// The position in this table is also the radio button's id and, plus one, the stored Layout value,
// so reordering the entries would change what existing settings mean.
const std::array<std::array<unsigned int, 2>, NSTilesLayout::kLayoutCount> NSTilesLayout::kLayouts = {{
    {1, 1},
    {1, 2},
    {2, 1},
    {2, 2},
    {1, 3},
    {2, 3},
    {3, 1},
    {3, 2},
    {3, 3},
    {1, 4},
    {2, 4},
    {3, 4},
    {4, 1},
    {4, 2},
    {4, 3},
    {4, 4},
}};

namespace
{
// The largest grid a stepper offers.
constexpr int kMaximumTiles = 16;

// A missing key reads as 0, which gives 1 for the frames view and the passed default for the
// series view. Larger values are capped: a stored 40 becomes 16, the most a stepper can show.
unsigned int StoredCount(const std::string& key, bool bFrameView, unsigned int nSeriesDefault)
{
    const long long value = UserDefaults::GetInteger(key).value_or(0);
    if (bFrameView)
        return value < 2 ? 1u : static_cast<unsigned int>(std::min<long long>(value, kMaximumTiles));
    return value <= 0 ? nSeriesDefault : static_cast<unsigned int>(std::min<long long>(value, kMaximumTiles));
}
} // namespace

NSTilesLayout::NSTilesLayout() : PlatformWindowController("NSTilesLayout") {}

NSViewFrames* NSTilesLayout::view() const
{
    if (m_pView != nullptr)
        return m_pView;
    AppDelegate* app = AppDelegate::shared();
    if (app == nullptr)
        return nullptr;
    return m_bFrameView ? app->getFramesView() : static_cast<NSViewFrames*>(app->getSeriesView());
}

void NSTilesLayout::readStoredKeys()
{
    const std::string prefix = m_bFrameView ? "FramesView" : "SeriesView";
    m_bUserDefined = UserDefaults::GetInteger(prefix + " User Defined").value_or(0) != 0;
    const long long nLayout = UserDefaults::GetInteger(prefix + " Layout").value_or(0);
    // The stored number starts at 1, so 0 can mean that nothing is stored. The fallback is index 0
    // (1 x 1) for the frames view and index 10 (2 x 4) for the series view.
    m_nLayout =
        nLayout >= 1 && nLayout <= kLayoutCount ? static_cast<unsigned int>(nLayout - 1) : (m_bFrameView ? 0u : 10u);
    m_nUserRows = StoredCount(prefix + " User Rows", m_bFrameView, 2);
    m_nUserColumns = StoredCount(prefix + " User Columns", m_bFrameView, 4);
    m_nRows = StoredCount(prefix + " Rows", m_bFrameView, 2);
    m_nColumns = StoredCount(prefix + " Columns", m_bFrameView, 4);
}

void NSTilesLayout::initWithView(bool bFrameView)
{
    m_bFrameView = bFrameView;
    m_bNoChangeView = false;
    m_bUserDefined = false;
    unsigned int nRows = 1, nColumns = 1, nFirst = 1;
    if (NSViewFrames* pView = view())
        pView->getTilesLayoutWithRows(nRows, nColumns, nFirst);
    readStoredKeys();
    // The view is compared with whichever stored pair is in force, the user-defined one or the
    // fixed one.
    const bool bSame = m_bUserDefined ? (m_nUserRows == nRows && m_nUserColumns == nColumns)
                                      : (m_nRows == nRows && m_nColumns == nColumns);
    if (!bSame && nRows > 0 && nColumns > 0)
    {
        // The view shows another grid than the stored one, so the dialog opens with the view's
        // grid as user-defined. With 2 x 4 stored and 5 x 2 on screen it starts at 5 x 2, and the
        // last flag keeps Cancel from forcing 2 x 4 on the view.
        m_bUserDefined = true;
        m_nUserRows = nRows;
        m_nUserColumns = nColumns;
        m_bNoChangeView = true;
    }
}

void NSTilesLayout::buildWindow(QDialog& window)
{
    window.setWindowTitle("Tiles Layout");
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    auto* group = new QButtonGroup(&window);
    group->setExclusive(true);
    for (int i = 0; i < kLayoutCount; ++i)
    {
        const QString label = QString("%1 x %2").arg(kLayouts[i][0]).arg(kLayouts[i][1]);
        bnLayout[i] = new QRadioButton(label, &window);
        bnLayout[i]->setObjectName(QString("bn%1x%2").arg(kLayouts[i][0]).arg(kLayouts[i][1]));
        group->addButton(bnLayout[i], i);
        // Rows of the grid by the layout's rows, columns by its columns.
        grid->addWidget(bnLayout[i], static_cast<int>(kLayouts[i][0]) - 1, static_cast<int>(kLayouts[i][1]) - 1);
        // The clicked signal comes from the user's clicks and not from setChecked, so the handlers
        // can set the buttons without being called again.
        QObject::connect(bnLayout[i], &QRadioButton::clicked, &window, [this, i] { onBnClickedRadio(i); });
    }
    layout->addLayout(grid);

    bnUserDefined = new QCheckBox("User Defined", &window);
    QObject::connect(bnUserDefined, &QCheckBox::clicked, &window, [this] { onBnClickedUserDefined(); });
    layout->addWidget(bnUserDefined);
    auto* user = new QHBoxLayout;
    edRows = new QLineEdit(&window);
    edColumns = new QLineEdit(&window);
    stRows = new QSpinBox(&window);
    stColumns = new QSpinBox(&window);
    for (QSpinBox* stepper : {stRows, stColumns})
    {
        stepper->setRange(1, kMaximumTiles);
        stepper->setFixedWidth(22);
    }
    // The fields just display the counts; changes come through the steppers, which keeps them
    // between 1 and 16.
    for (QLineEdit* field : {edRows, edColumns})
        field->setReadOnly(true);
    user->addWidget(new QLabel("Rows:", &window));
    user->addWidget(edRows);
    user->addWidget(stRows);
    user->addWidget(new QLabel("Columns:", &window));
    user->addWidget(edColumns);
    user->addWidget(stColumns);
    layout->addLayout(user);
    QObject::connect(stRows, &QSpinBox::valueChanged, &window, [this] { onStepperRow(); });
    QObject::connect(stColumns, &QSpinBox::valueChanged, &window, [this] { onStepperColumn(); });

    AddOptionButtons(*this, window, *layout, nullptr);
}

void NSTilesLayout::showUserGrid()
{
    // Without the blockers setValue would send valueChanged, and the stepper handlers would switch
    // to the user-defined grid and lay out the view while the dialog is still being filled.
    const QSignalBlocker rows(stRows), columns(stColumns);
    edRows->setText(QString::number(m_nUserRows));
    edColumns->setText(QString::number(m_nUserColumns));
    stRows->setValue(static_cast<int>(m_nUserRows));
    stColumns->setValue(static_cast<int>(m_nUserColumns));
}

void NSTilesLayout::windowDidLoad()
{
    // Cancel is the answer until OK replaces it, so closing by the close box also restores the
    // grid.
    setCloseCode(CloseCancel);
    for (int i = 0; i < kLayoutCount; ++i)
        bnLayout[i]->setChecked(static_cast<unsigned int>(i) == m_nLayout);
    bnUserDefined->setChecked(m_bUserDefined);
    showUserGrid();
}

void NSTilesLayout::UpdateLayout()
{
    NSViewFrames* pView = view();
    if (m_bUserDefined)
    {
        if (pView != nullptr)
            pView->setTilesLayoutWithRows(m_nUserRows, m_nUserColumns, 1);
    }
    else
    {
        // The chosen layout is copied into the fixed pair, which OK stores. The user-defined pair
        // is left alone, so it is still there when the box is ticked again.
        if (m_nLayout < kLayoutCount)
        {
            m_nRows = kLayouts[m_nLayout][0];
            m_nColumns = kLayouts[m_nLayout][1];
        }
        if (pView != nullptr)
            pView->setTilesLayoutWithRows(m_nRows, m_nColumns, 1);
    }
    if (pView != nullptr)
        pView->fitAllOnScreen();
}

void NSTilesLayout::onBnClickedRadio(int nLayout)
{
    if (nLayout < 0 || nLayout >= kLayoutCount)
        return;
    m_bUserDefined = false;
    bnUserDefined->setChecked(false);
    for (int i = 0; i < kLayoutCount; ++i)
        bnLayout[i]->setChecked(i == nLayout);
    m_nLayout = static_cast<unsigned int>(nLayout);
    UpdateLayout();
}

void NSTilesLayout::onBnClickedUserDefined()
{
    // Clearing the box returns to the fixed layout last chosen, as m_nLayout keeps its value
    // meanwhile.
    m_bUserDefined = bnUserDefined->isChecked();
    UpdateLayout();
}

void NSTilesLayout::onStepperRow()
{
    m_nUserRows = static_cast<unsigned int>(stRows->value());
    edRows->setText(QString::number(m_nUserRows));
    m_bUserDefined = true;
    bnUserDefined->setChecked(true);
    UpdateLayout();
}

void NSTilesLayout::onStepperColumn()
{
    m_nUserColumns = static_cast<unsigned int>(stColumns->value());
    edColumns->setText(QString::number(m_nUserColumns));
    m_bUserDefined = true;
    bnUserDefined->setChecked(true);
    UpdateLayout();
}

void NSTilesLayout::storeChosenGrid(bool bFrameView, unsigned int nRows, unsigned int nColumns)
{
    const std::string prefix = bFrameView ? "FramesView" : "SeriesView";
    for (int i = 0; i < kLayoutCount; ++i)
        if (kLayouts[static_cast<size_t>(i)][0] == nRows && kLayouts[static_cast<size_t>(i)][1] == nColumns)
        {
            // A fixed grid is stored with its index plus one: 2 x 4 is found at index 10 and
            // stored as Layout 11. The user-defined counts keep their stored values.
            UserDefaults::SetInteger(prefix + " User Defined", 0);
            UserDefaults::SetInteger(prefix + " Layout", i + 1);
            UserDefaults::SetInteger(prefix + " Rows", nRows);
            UserDefaults::SetInteger(prefix + " Columns", nColumns);
            return;
        }
    // For a grid outside the table, such as 5 x 2, the Layout, Rows and Columns keys stay as they
    // were.
    UserDefaults::SetInteger(prefix + " User Defined", 1);
    UserDefaults::SetInteger(prefix + " User Rows", nRows);
    UserDefaults::SetInteger(prefix + " User Columns", nColumns);
}

void NSTilesLayout::onButtonOK()
{
    const std::string prefix = m_bFrameView ? "FramesView" : "SeriesView";
    UserDefaults::SetInteger(prefix + " User Defined", m_bUserDefined ? 1 : 0);
    UserDefaults::SetInteger(prefix + " Layout", m_nLayout + 1);
    UserDefaults::SetInteger(prefix + " User Rows", m_nUserRows);
    UserDefaults::SetInteger(prefix + " User Columns", m_nUserColumns);
    UserDefaults::SetInteger(prefix + " Rows", m_nRows);
    UserDefaults::SetInteger(prefix + " Columns", m_nColumns);
    closeWindow(CloseOK);
}

void NSTilesLayout::windowWillClose()
{
    // Cancel, Esc and the close box alike put the stored grid back.
    if (closeCode() != CloseOK && !m_bNoChangeView)
    {
        // Reading the keys again discards the choices held in the members, and UpdateLayout then
        // lays out the view from the stored ones.
        readStoredKeys();
        UpdateLayout();
    }
    PlatformWindowController::windowWillClose();
}
