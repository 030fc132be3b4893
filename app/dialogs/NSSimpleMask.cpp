/*
 * Edits a convolution kernel in a fixed 7 x 7 grid of fields, of which only the cells of the
 * chosen size are enabled. A size change resets the cells, and typing a weight recomputes the
 * divider from the sum. Preview and OK both copy the fields into member arrays through
 * updateMaskList, and clMaskList points to those arrays.
 */
#include "NSSimpleMask.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdlib>

namespace
{
// The first and last row (and column) in use for each size index: 2 x 2, 3 x 3, 5 x 5, 7 x 7.
constexpr int kFirst[4] = {2, 2, 1, 0};
// Index 1 uses rows and columns 2 to 4, around the middle cell 3. Index 0 uses 2 and 3, as an even
// size has no middle cell.
constexpr int kLast[4] = {3, 4, 5, 6};

int WholeNumber(const QLineEdit* field)
{
    // Text that is no number, such as an empty field or a lone minus sign, gives 0.
    return field->text().toInt();
}
} // namespace

NSSimpleMask::NSSimpleMask() : NSFilterDialog("NSSimpleMask", "filter_simple_mask") {}

NSSimpleMask::~NSSimpleMask()
{
    clearMaskList();
}

void NSSimpleMask::buildWindow(QDialog& window)
{
    window.setWindowTitle("Simple Mask");
    auto* layout = new QVBoxLayout(&window);
    auto* sizeRow = new QHBoxLayout;
    comboSize = new QComboBox(&window);
    comboSize->addItems({"2 x 2", "3 x 3", "5 x 5", "7 x 7"});
    buttonResetArray = new QPushButton("Reset", &window);
    sizeRow->addWidget(new QLabel("Size:", &window));
    sizeRow->addWidget(comboSize);
    sizeRow->addStretch();
    sizeRow->addWidget(buttonResetArray);
    layout->addLayout(sizeRow);
    auto* grid = new QGridLayout;
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
        {
            pEdit[row][column] = new QLineEdit(&window);
            // Object names count from 1, so pEdit[0][0] is textField11.
            pEdit[row][column]->setObjectName(QString("textField%1%2").arg(row + 1).arg(column + 1));
            pEdit[row][column]->setMaximumWidth(48);
            grid->addWidget(pEdit[row][column], row, column);
        }
    layout->addLayout(grid);
    auto* numbers = new QHBoxLayout;
    textFieldDivider = new QLineEdit(&window);
    textFieldOffset = new QLineEdit(&window);
    numbers->addWidget(new QLabel("Divider:", &window));
    numbers->addWidget(textFieldDivider);
    numbers->addWidget(new QLabel("Offset:", &window));
    numbers->addWidget(textFieldOffset);
    layout->addLayout(numbers);
    addButtonRow(window, *layout);
    QObject::connect(comboSize, &QComboBox::currentIndexChanged, &window, [this] { onComboSizeChanged(); });
    QObject::connect(buttonResetArray, &QPushButton::clicked, &window, [this] { onButtonResetArray(); });
    // textEdited fires for typing only, not for setText, so the divider and reset code can write
    // fields without calling back in here.
    for (auto& row : pEdit)
        for (QLineEdit* field : row)
            QObject::connect(field, &QLineEdit::textEdited, &window, [this, field] { controlTextDidChange(field); });
    for (QLineEdit* field : {textFieldDivider, textFieldOffset})
        QObject::connect(field, &QLineEdit::textEdited, &window, [this, field] { controlTextDidChange(field); });
}

void NSSimpleMask::windowDidLoad()
{
    NSFilterDialog::windowDidLoad();
    setEditorArray();
    {
        // Blocked because the two calls below do the handler's work for this first selection.
        const QSignalBlocker block(comboSize);
        comboSize->setCurrentIndex(1);
    }
    enable3X3Mask();
    onButtonResetArray();
}

void NSSimpleMask::setEditorArray()
{
    for (auto& row : pEdit)
        for (QLineEdit* field : row)
        {
            field->setValidator(new QIntValidator(field));
            field->setText("0");
        }
    textFieldDivider->setValidator(new QIntValidator(textFieldDivider));
    textFieldOffset->setValidator(new QIntValidator(textFieldOffset));
    textFieldDivider->setText("1");
    textFieldOffset->setText("0");
}

void NSSimpleMask::enableMask(int sizeIndex)
{
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
            pEdit[row][column]->setEnabled(row >= kFirst[sizeIndex] && row <= kLast[sizeIndex] &&
                                           column >= kFirst[sizeIndex] && column <= kLast[sizeIndex]);
}

void NSSimpleMask::onComboSizeChanged()
{
    const int index = comboSize->currentIndex();
    if (index < 0 || index > 3)
        return;
    // Enabling comes first, since the reset reads the enabled state to decide which cells get 1.
    enableMask(index);
    onButtonResetArray();
}

void NSSimpleMask::onButtonResetArray()
{
    int enabled = 0;
    for (auto& row : pEdit)
        for (QLineEdit* field : row)
        {
            field->setText(field->isEnabled() ? "1" : "0");
            enabled += field->isEnabled() ? 1 : 0;
        }
    // The divider equals the number of ones, so the fresh kernel is a plain mean: 3 x 3 gives nine
    // ones and divider 9.
    textFieldDivider->setText(QString::number(enabled > 0 ? enabled : 1));
    okButton()->setEnabled(true);
    buttonPreviewControl->setEnabled(true);
}

void NSSimpleMask::controlTextDidChange(QLineEdit* field)
{
    if (field == textFieldDivider)
    {
        // An empty field also reads as 0 and becomes 1 at once.
        if (WholeNumber(textFieldDivider) == 0)
            textFieldDivider->setText("1");
        return;
    }
    // Unused cells hold 0 after a reset, so only a cell the user has emptied blocks OK and
    // preview.
    bool complete = true;
    for (auto& row : pEdit)
        for (QLineEdit* each : row)
            complete = complete && !each->text().isEmpty();
    okButton()->setEnabled(complete);
    buttonPreviewControl->setEnabled(complete);
    updateDivider();
}

void NSSimpleMask::updateDivider()
{
    if (bLockUpdateDivider)
        return;
    // Wider than int, so adding up to 49 int weights cannot overflow.
    long long sum = 0;
    for (auto& row : pEdit)
        for (QLineEdit* field : row)
            if (field->isEnabled())
                sum += WholeNumber(field);
    // Weights summing to -8 give divider 8, which keeps the sign of the result. An edge kernel
    // summing to 0 gets 1.
    sum = std::llabs(sum);
    textFieldDivider->setText(QString::number(sum == 0 ? 1 : sum));
}

void NSSimpleMask::clearMaskList()
{
    clMaskList = CMaskList{};
}

void NSSimpleMask::updateMaskList()
{
    clearMaskList();
    // The filter reads its weights as [column][row].
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
            m_nWeights[0][column][row] = WholeNumber(pEdit[row][column]);
    // Guards the filter's division once more, whatever the field holds.
    m_nDivider[0] = WholeNumber(textFieldDivider) != 0 ? WholeNumber(textFieldDivider) : 1;
    m_nOffset[0] = WholeNumber(textFieldOffset);
    // The combo index is passed on as the size code, so the order of the combo items matters.
    clMaskList.nMaskSize = comboSize->currentIndex();
    clMaskList.nMaskNum = 1;
    clMaskList.nApplyMode = 0;
    // Only pointers are stored, so a later updateMaskList changes what an earlier copy of the
    // record reads.
    clMaskList.Mask = m_nWeights;
    clMaskList.nDivider = m_nDivider;
    clMaskList.nOffset = m_nOffset;
    clMaskList.nUseThreshold = 0;
    clMaskList.nThreshold = 0;
}

MCImage* NSSimpleMask::previewImage(MCImage* source, MCRegion* region)
{
    updateMaskList();
    return CImageProc(source, region).CustomMask(clMaskList);
}

void NSSimpleMask::onButtonOK()
{
    // Takes in edits made since the last preview, or all of them if there was none.
    updateMaskList();
    closeWindow(CloseOK);
}

void NSSimpleMask::onButtonCancel()
{
    closeWindow(CloseCancel);
}
