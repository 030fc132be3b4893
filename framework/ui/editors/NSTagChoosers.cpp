/*
 * Runs a dialog with one combo box and an explaining label, for which three subclasses supply the
 * items and their texts. Loading fills the list with signals blocked, applies the stored selection
 * and then refreshes the text once. Later changes arrive through the combo's signal, which keeps
 * nSelection in step with the shown item. For modality and sex a combo index is the value itself;
 * the transfer syntax chooser leaves rows out and so maps its indexes back to table rows.
 */
#include "ui/editors/NSTagChoosers.h"

#include "ui/common/DialogButtons.h"
#include "dicom/CDicomModality.h"
#include "dicom/DicomDefinitions.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstring>

NSTagChooser::NSTagChooser(std::string layoutName, QString title)
    : PlatformWindowController(std::move(layoutName)), m_title(std::move(title))
{
}

void NSTagChooser::buildWindow(QDialog& window)
{
    window.setWindowTitle(m_title);
    auto* layout = new QVBoxLayout(&window);
    comboBox = new QComboBox(&window);
    comboBox->setMinimumWidth(320);
    textFieldDescription = new QLabel(&window);
    textFieldDescription->setWordWrap(true);
    layout->addWidget(comboBox);
    layout->addWidget(textFieldDescription);
    AddDialogButtons(*this, window, *layout);
    QObject::connect(comboBox, &QComboBox::currentIndexChanged, [this] { onComboSelectionChanged(); });
}

void NSTagChooser::windowDidLoad()
{
    setCloseCode(CloseCancel);
    {
        // Adding the first item to an empty combo makes it current; unblocked, that signal would
        // overwrite nSelection with 0 before it is applied below.
        const QSignalBlocker block(comboBox);
        fill();
        comboBox->setCurrentIndex(nSelection >= 0 && nSelection < comboBox->count() ? static_cast<int>(nSelection)
                                                                                    : -1);
    }
    // The blocked signals did not set the text, so it is done by hand once.
    onComboSelectionChanged();
}

void NSTagChooser::setSelection(long long selection)
{
    nSelection = selection;
    // Before loading, the value is only stored and windowDidLoad applies it; an index outside the
    // list clears the selection.
    if (isWindowLoaded() && comboBox != nullptr)
        comboBox->setCurrentIndex(selection >= 0 && selection < comboBox->count() ? static_cast<int>(selection) : -1);
}

long long NSTagChooser::selection() const
{
    return comboBox != nullptr ? comboBox->currentIndex() : nSelection;
}

void NSTagChooser::onComboSelectionChanged()
{
    const long long index = comboBox->currentIndex();
    // With nothing selected, nSelection and the text keep their last state.
    if (index < 0)
        return;
    nSelection = index;
    textFieldDescription->setText(explanation(index));
}

NSTagTransferSyntax::NSTagTransferSyntax() : NSTagChooser("NSTagTransferSyntax", "Transfer Syntax") {}

void NSTagTransferSyntax::fill()
{
    m_vOffered.clear();
    for (int row = 0; row < GetSyntaxTagsCount(); ++row)
    {
        const char* name = syntax[row][1];
        if ((!bSupportRLE && std::strstr(name, "RLE") != nullptr) ||
            (!bSupportLossless && std::strstr(name, "JPEG Lossless") != nullptr) ||
            (canWrite && !canWrite(syntax[row][0])))
            continue;
        // This entry and the combo item must be added together, since the combo index is used to
        // look up the row. If row 1 of rows 0 to 2 is left out, m_vOffered is {0, 2} and combo
        // index 1 means row 2.
        m_vOffered.push_back(row);
        comboBox->addItem(QString::fromLatin1(syntax[row][0]));
    }
}

void NSTagTransferSyntax::windowDidLoad()
{
    // The pre-selection names a row of the syntax table; the combo lists only the offered ones.
    const long long row = nSelection;
    // Keeps the base class from taking the table row for a combo index. With m_vOffered {0, 2} and
    // row 2, the loop below selects index 1; a row that is not offered leaves nothing selected.
    nSelection = -1;
    NSTagChooser::windowDidLoad();
    for (size_t i = 0; i < m_vOffered.size(); ++i)
        if (m_vOffered[i] == row)
            comboBox->setCurrentIndex(static_cast<int>(i));
}

long long NSTagTransferSyntax::selectedRow() const
{
    const int index = comboBox != nullptr ? comboBox->currentIndex() : -1;
    return index >= 0 && static_cast<size_t>(index) < m_vOffered.size() ? m_vOffered[static_cast<size_t>(index)] : -1;
}

std::optional<std::string> NSTagTransferSyntax::getTransferSyntax() const
{
    const long long row = selectedRow();
    if (row < 0)
        return std::nullopt;
    return std::string(syntax[row][0]);
}

QString NSTagTransferSyntax::explanation(long long selection) const
{
    if (selection < 0 || static_cast<size_t>(selection) >= m_vOffered.size())
        return QString();
    return QString::fromLatin1(syntax[m_vOffered[static_cast<size_t>(selection)]][1]);
}

NSTagModality::NSTagModality() : NSTagChooser("NSTagModality", "Modality") {}

void NSTagModality::fill()
{
    // The empty item takes the place of row 0, so that each later index equals its table row.
    comboBox->addItem(QString());
    for (int row = 1; row < CDicomModality::GetModalityCount(); ++row)
        comboBox->addItem(QString::fromLatin1(CDicomModality::clDicomModalities[row].code));
}

QString NSTagModality::explanation(long long selection) const
{
    if (selection <= 0 || selection >= CDicomModality::GetModalityCount())
        return QString();
    return QString::fromLatin1(
        CDicomModality::GetModalityDescription(CDicomModality::clDicomModalities[selection].code));
}

NSTagSex::NSTagSex() : NSTagChooser("NSTagSex", "Patient's Sex") {}

void NSTagSex::fill()
{
    comboBox->addItems({"not defined", "Male", "Female", "Other"});
}

QString NSTagSex::explanation(long long selection) const
{
    static const char* const kMeanings[] = {"not defined", "Male", "Female", "Other"};
    return selection >= 0 && selection < 4 ? QString::fromLatin1(kMeanings[selection]) : textFieldDescription->text();
}
