/*
 * Lets the user pick a series in a tree and a way of cutting it down, then hands the resulting
 * file set to the delegate. The tree selection drives the dialog: treeSelectionChanged looks up
 * pSeries for the chosen row, and enableControls then resets the fields, greys those of the other
 * ways, works out the memory figure and redraws the preview. onButtonOpen looks the row up afresh,
 * checks the fields of the checked way and thins copies of the file set with RemoveFile and
 * keepEveryKthFile. setDICOMDIR has to come before the window loads, because windowDidLoad fills
 * the tree from pDicomdir.
 */
#include "NSOpenRange.h"

#include "shell/AppDelegate.h"

#include "PlatformImageQt.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/DicomDirSeriesTools.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace
{
// Text that is no number reads as 0.
long long Value(const QLineEdit* field)
{
    // The whole text has to be one number: an empty field, a sign in the middle ("5-3") and a
    // value too large for 64 bits give 0 as well, so callers treat 0 as "nothing usable entered".
    return field->text().toLongLong();
}

// The format must hold exactly one conversion for a double, since nothing checks it against the
// argument. Text beyond 63 characters is cut.
QString Megabytes(double mb, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, mb);
    return text;
}

} // namespace

// The delegate is kept by reference and so must outlive the dialog.
NSOpenRange::NSOpenRange(AppDelegate& delegate) : PlatformWindowController("NSOpenRange"), m_delegate(delegate) {}

// The widgets belong to the window through Qt's parent links; the members only point at them and
// are valid as long as the window is. Signals are connected last, so the initial setChecked calls
// above them trigger no handler.
void NSOpenRange::buildWindow(QDialog& window)
{
    window.setWindowTitle("Open Range");
    auto* layout = new QVBoxLayout(&window);
    auto* top = new QHBoxLayout;
    // treeDICOMDIR is null up to this call, which has to fill it in: windowDidLoad uses it without
    // a check.
    outlineView = MakeOutlineView(window, treeDICOMDIR);
    top->addWidget(outlineView, 1);
    auto* side = new QVBoxLayout;
    viewImage = new QLabel(&window);
    viewImage->setFixedSize(128, 128);
    viewImage->setAlignment(Qt::AlignCenter);
    side->addWidget(viewImage, 0, Qt::AlignHCenter);
    checkBoxImageEnabled = new QCheckBox("Show preview", &window);
    checkBoxImageEnabled->setChecked(true);
    side->addWidget(checkBoxImageEnabled);
    side->addStretch(1);
    top->addLayout(side);
    layout->addLayout(top, 1);

    auto* grid = new QGridLayout;
    const auto field = [&window] { return new QLineEdit(&window); };
    const auto label = [&window](const char* text) { return new QLabel(text, &window); };
    radioOpenRange = new QRadioButton("Range", &window);
    staticRange1 = label("from");
    textFieldRange1 = field();
    staticRange2 = label("to");
    textFieldRange2 = field();
    staticRange3 = label("step");
    textFieldRange3 = field();
    staticRange4 = label("(the first file is 0)");
    grid->addWidget(radioOpenRange, 0, 0);
    grid->addWidget(staticRange1, 0, 1);
    grid->addWidget(textFieldRange1, 0, 2);
    grid->addWidget(staticRange2, 0, 3);
    grid->addWidget(textFieldRange2, 0, 4);
    grid->addWidget(staticRange3, 0, 5);
    grid->addWidget(textFieldRange3, 0, 6);
    grid->addWidget(staticRange4, 0, 7);
    radioOpenSubSeries = new QRadioButton("Sub-series", &window);
    staticSubSeries1 = label("of");
    textFieldSubSeries1 = field();
    staticSubSeries2 = label("files,");
    staticSubSeries3 = label("step");
    textFieldSubSeries2 = field();
    staticSubSeries4 = label("(each opened as a series)");
    grid->addWidget(radioOpenSubSeries, 1, 0);
    grid->addWidget(staticSubSeries1, 1, 1);
    grid->addWidget(textFieldSubSeries1, 1, 2);
    grid->addWidget(staticSubSeries2, 1, 3);
    grid->addWidget(staticSubSeries3, 1, 5);
    grid->addWidget(textFieldSubSeries2, 1, 6);
    grid->addWidget(staticSubSeries4, 1, 7);
    radioOpenSubset = new QRadioButton("Subset", &window);
    staticSubSet1 = label("every");
    textFieldSubSet = field();
    staticSubSet2 = label("th file");
    grid->addWidget(radioOpenSubset, 2, 0);
    grid->addWidget(staticSubSet1, 2, 1);
    grid->addWidget(textFieldSubSet, 2, 2);
    grid->addWidget(staticSubSet2, 2, 3);
    radioOpenAll = new QRadioButton("All files", &window);
    grid->addWidget(radioOpenAll, 3, 0);
    layout->addLayout(grid);
    checkBoxCalculateMemory = new QCheckBox("Calculate the memory required", &window);
    checkBoxCalculateMemory->setChecked(true);
    textFieldMemoryRequired = new QLabel(&window);
    textFieldMemoryAvailable = new QLabel(&window);
    layout->addWidget(checkBoxCalculateMemory);
    layout->addWidget(textFieldMemoryRequired);
    layout->addWidget(textFieldMemoryAvailable);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    // Push buttons in a QDialog are auto-default, which lets Enter press them; Help is taken out
    // of that.
    help->setAutoDefault(false);
    buttonOpen = buttons->addButton("Open", QDialogButtonBox::ActionRole);
    QPushButton* done = buttons->addButton("Done", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    setStandardButtons(nullptr, done);

    for (QLineEdit* edit :
         {textFieldRange1, textFieldRange2, textFieldRange3, textFieldSubSeries1, textFieldSubSeries2, textFieldSubSet})
        QObject::connect(edit, &QLineEdit::textEdited,
                         [edit](const QString& text)
                         {
                             // textEdited is emitted for the user's typing only, not for setText,
                             // so writing the filtered text back does not call this handler again.
                             // Text that needs no change is left alone, because setText would move
                             // the cursor to the end.
                             const QString kept = filteredEntry(text);
                             if (kept != text)
                                 edit->setText(kept);
                         });
    // clicked, unlike toggled, is not emitted by setChecked, so enableControls can change the
    // radio buttons without calling itself.
    for (QRadioButton* radio : {radioOpenRange, radioOpenSubSeries, radioOpenSubset, radioOpenAll})
        QObject::connect(radio, &QRadioButton::clicked, [this](bool) { enableControls(); });
    // A view has a selection model only once it has a model, so the tree must already have its
    // model here. Giving the view another model later would replace the selection model and lose
    // this connection.
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { treeSelectionChanged(); });
    QObject::connect(checkBoxImageEnabled, &QCheckBox::clicked, [this] { onCheckBoxImageEnabled(); });
    QObject::connect(checkBoxCalculateMemory, &QCheckBox::toggled,
                     [this](bool bOn)
                     {
                         // Switching on works the figure out from what the fields hold now,
                         // without resetting them as enableControls does.
                         textFieldMemoryRequired->setEnabled(bOn);
                         if (bOn)
                             calculateMemRequired(wayCode());
                         else
                             textFieldMemoryRequired->clear();
                     });
    QObject::connect(buttonOpen, &QPushButton::clicked, [this] { onButtonOpen(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSOpenRange::windowDidLoad()
{
    // Set first, so a window closed in some other way than by Done still reports a cancel.
    setCloseCode(CloseCancel);
    treeDICOMDIR->setDICOMDIR(pDicomdir, true, false);
    imageDicom = PlatformImage();
    // The placeholders must exist before treeSelectionChanged below, since enableControls may show
    // them.
    imageStop = PickerPlaceholder("stop");
    imageDenied = PickerPlaceholder("denied");
    show(imageDenied);
    pSeries = nullptr;
    buttonOpen->setEnabled(false);
    // Range is the starting way; enableControls moves the choice to "All files" if the series has
    // fewer than two files.
    radioOpenRange->setChecked(true);
    // The root row opens with everything below it; the first series of the first study is
    // the one chosen.
    treeDICOMDIR->presentIn(*outlineView, false);
    const QModelIndex root = treeDICOMDIR->index(0, 0);
    // Read from the inside out: the root's first child, that row's first child, and the first
    // child of that, which is the series level.
    const QModelIndex first = treeDICOMDIR->index(0, 0, treeDICOMDIR->index(0, 0, treeDICOMDIR->index(0, 0, root)));
    {
        // The selection signal is held back so that the explicit treeSelectionChanged call below
        // is the one that runs. That call is needed in any case, because with nothing to select no
        // signal would come and the controls would stay unset.
        const QSignalBlocker block(outlineView->selectionModel());
        if (first.isValid())
            outlineView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    }
    treeSelectionChanged();
    showAvailableMemory();
}

void NSOpenRange::show(const PlatformImage& picture)
{
    // The picture is remembered because showsPlaceholder compares it with the placeholders; a
    // picture put into viewImage by another route would make that answer wrong.
    m_shown = picture;
    ShowPicture(*viewImage, picture);
}

bool NSOpenRange::showsPlaceholder(const std::string& name) const
{
    // Any name other than "denied" asks about the "stop" placeholder.
    return ShowsPlaceholder(m_shown, name == "denied" ? imageDenied : imageStop);
}

void NSOpenRange::onCheckBoxImageEnabled()
{
    // Switching the preview on goes through the full selection update, which also puts the fields
    // back to their defaults.
    if (checkBoxImageEnabled->isChecked())
        treeSelectionChanged();
    else
        show(imageDenied);
}

void NSOpenRange::onButtonHelp()
{
    HelpBook::Open("file_open_range");
}

bool NSOpenRange::chosen(Choice& choice) const
{
    // A missing selection and a row of another class both end as a null item here. On false the
    // caller's choice is left untouched.
    const auto* item = dynamic_cast<NSSeriesNode*>(TreeDICOMDIR::selectedItem(*outlineView));
    const NSTreeContent* content = item != nullptr ? item->getContent() : nullptr;
    // Rows above the series level have content too, but name no single series to open.
    if (content == nullptr || content->nType != kTreeSeries)
        return false;
    choice = {content->nPatient, content->nStudy, content->nSeries};
    return true;
}

void NSOpenRange::treeSelectionChanged()
{
    // pSeries points into the dialog's file set and is cleared first, so a row that is no series
    // leaves null rather than the series chosen before.
    pSeries = nullptr;
    Choice choice;
    if (pDicomdir != nullptr && chosen(choice))
        pSeries = pDicomdir->GetSeries(choice.patient, choice.study, choice.series);
    enableControls();
}

int NSOpenRange::wayCode() const
{
    // Without a series the answer is -1 whatever button is checked, and enableControls then greys
    // the fields of each way.
    if (pSeries == nullptr)
        return -1;
    if (radioOpenSubSeries->isChecked())
        return 1;
    if (radioOpenSubset->isChecked())
        return 2;
    if (radioOpenAll->isChecked())
        return 3;
    // Range is the fallback and is not tested itself, so 0 also comes back if no button is
    // checked.
    return 0;
}

void NSOpenRange::enableControls()
{
    // A series of one file, or none chosen, can't be divided, so the three partial ways are
    // offered from two files on.
    const bool bMany = pSeries != nullptr && pSeries->GetFileCount() > 1;
    for (QRadioButton* radio : {radioOpenRange, radioOpenSubSeries, radioOpenSubset})
    {
        if (!bMany)
            radio->setChecked(false);
        radio->setEnabled(bMany);
    }
    // The radio buttons share a parent and are auto-exclusive, so checking this one is what takes
    // the check from the others.
    if (!bMany)
        radioOpenAll->setChecked(true);
    radioOpenAll->setEnabled(true);
    // Read only after the buttons are settled above, since the greying and the memory figure below
    // depend on it.
    const int nCode = wayCode();
    const long long nFiles = pSeries != nullptr ? pSeries->GetFileCount() : 0;
    textFieldRange1->setText("0");
    // Positions count from 0: a series of 120 files gets the range 0 to 119.
    textFieldRange2->setText(QString::number(nFiles > 0 ? nFiles - 1 : 0));
    textFieldRange3->setText("1");
    textFieldSubSeries1->setText("1");
    textFieldSubSeries2->setText("1");
    textFieldSubSet->setText("1");
    // Comes after the defaults are written, because the calculation reads the fields.
    calculateMemRequired(nCode);
    for (QLineEdit* edit : {textFieldRange1, textFieldRange2, textFieldRange3})
        edit->setEnabled(nCode == 0);
    for (QLineEdit* edit : {textFieldSubSeries1, textFieldSubSeries2})
        edit->setEnabled(nCode == 1);
    textFieldSubSet->setEnabled(nCode == 2);
    for (QLabel* text : {staticRange1, staticRange2, staticRange3, staticRange4})
        text->setEnabled(nCode == 0);
    for (QLabel* text : {staticSubSeries1, staticSubSeries2, staticSubSeries3, staticSubSeries4})
        text->setEnabled(nCode == 1);
    for (QLabel* text : {staticSubSet1, staticSubSet2})
        text->setEnabled(nCode == 2);
    if (pSeries == nullptr)
    {
        show(imageStop);
        buttonOpen->setEnabled(false);
        return;
    }
    imageDicom = PlatformImage();
    if (checkBoxImageEnabled->isChecked())
    {
        // A series whose picture can't be made shows "stop" but can still be opened.
        imageDicom = SeriesPreviewPicture(*pDicomdir, *pSeries);
        show(imageDicom.IsNull() ? imageStop : imageDicom);
    }
    buttonOpen->setEnabled(true);
}

void NSOpenRange::calculateMemRequired(int nCode)
{
    // Cleared before the checks, so each early return leaves the figure blank instead of showing
    // one for another series or way.
    textFieldMemoryRequired->clear();
    if (pSeries == nullptr || pSeries->GetFileCount() == 0 || !checkBoxCalculateMemory->isChecked())
        return;
    // GetMemRequired is read only after this call has worked the value out for the series.
    pSeries->CalcMemRequired();
    const uint64_t need = pSeries->GetMemRequired();
    const unsigned long nFiles = pSeries->GetFileCount();
    // Bytes are turned into units of 1048576: a need of 52428800 bytes over 100 files gives 50 for
    // the whole and 0.5 per file. The test above for no files keeps this from dividing by zero.
    const double perFile = static_cast<double>(need) / 1048576.0 / nFiles;
    const double whole = static_cast<double>(need) / 1048576.0;
    switch (nCode)
    {
        case 0:
        {
            const long long from = Value(textFieldRange1), to = Value(textFieldRange2), step = Value(textFieldRange3);
            if (step <= 0 || to < from)
                return;
            const auto k = static_cast<uint32_t>(to - from + 1) / static_cast<uint32_t>(step);
            textFieldMemoryRequired->setText(Megabytes(perFile * k, "%.2fMB"));
            break;
        }
        case 1:
        {
            const long long n = Value(textFieldSubSeries1);
            // A step of 0 counts as 1 here, which also keeps the division below from failing.
            const long long s = Value(textFieldSubSeries2) == 0 ? 1 : Value(textFieldSubSeries2);
            // Files in one sub-series, rounded up because its first file is kept: 10 files at step
            // 3 keep 0, 3, 6 and 9, so 10 / 3 + 1 = 4. The figure is for one sub-series, not for
            // all of them together.
            const long long k = n / s + (n % s != 0 ? 1 : 0);
            textFieldMemoryRequired->setText(Megabytes(perFile * static_cast<double>(k), "%.2fMB"));
            break;
        }
        case 2:
        {
            const long long n = Value(textFieldSubSet);
            // Zero or less shows the need of the whole series.
            textFieldMemoryRequired->setText(Megabytes(
                n <= 0 ? whole : perFile * static_cast<double>(nFiles / static_cast<unsigned long>(n)), "%.2fMB"));
            break;
        }
        case 3: textFieldMemoryRequired->setText(Megabytes(whole, "%.2fMB")); break;
        default: break;
    }
}

// Thins the record in place, so it must be given a copy's series and not the dialog's own. After
// pass i, positions 0 to i hold files that stay, and the k - 1 files behind position i are gone.
void NSOpenRange::keepEveryKthFile(CDicomDirSeries& series, int64_t k)
{
    if (k <= 1)
        return;
    for (unsigned long i = 0; i < series.GetFileCount(); ++i)
    {
        // The end is fixed before the removals shrink the count. With 7 files and k = 3, pass 0
        // removes files 1 and 2, pass 1 removes 4 and 5, and files 0, 3 and 6 remain; the minimum
        // stops the last group at the end of the list.
        const uint64_t end = std::min<uint64_t>(series.GetFileCount(), i + static_cast<uint64_t>(k));
        for (uint64_t n = i + 1; n < end; ++n)
            series.RemoveFile(i + 1);
    }
}

// Looks at single characters and not at the number they form: "1a2-3" becomes "12-3", which Value
// then reads as 0.
QString NSOpenRange::filteredEntry(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (c == QChar(0x08) || (c >= '0' && c <= '9') || c == '+' || c == '-')
            kept += c;
    return kept;
}

void NSOpenRange::showAvailableMemory()
{
    textFieldMemoryAvailable->setText(Megabytes(NSUtilities::getAvailableMemory(), "%0.2lf MB"));
}

void NSOpenRange::onButtonOpen()
{
    Choice c;
    if (pDicomdir == nullptr || !chosen(c))
        return;
    CDicomDirSeries* pRecord = pDicomdir->GetSeries(c.patient, c.study, c.series);
    if (pRecord == nullptr || pRecord->GetFileCount() == 0)
        return;
    // The same codes as wayCode, but without its test of pSeries, since the record has just been
    // looked up here.
    const int nCode = radioOpenSubSeries->isChecked() ? 1
                      : radioOpenSubset->isChecked()  ? 2
                      : radioOpenAll->isChecked()     ? 3
                                                      : 0;
    if (nCode == 3)
    {
        // Nothing is removed for the whole series, so the delegate gets the dialog's own file set
        // and no copy is made.
        m_delegate.openSeriesOfDICOMDIR(pDicomdir, c.patient, c.study, c.series);
        return;
    }
    const long long from = Value(textFieldRange1), to = Value(textFieldRange2), step = Value(textFieldRange3);
    const long long perPiece = Value(textFieldSubSeries1), pieceStep = Value(textFieldSubSeries2);
    const long long every = Value(textFieldSubSet);
    // An empty field reads as 0, so an empty "from" means the first file.
    if (nCode == 0 && (from < 0 || to < from))
    {
        NSUtilities::showInformationMessage("Please select \"From\" and \"To\" files");
        return;
    }
    // A sub-series size of 0 has to stop here because it is a divisor below. Negative values pass
    // for the sub-series and subset ways: keepEveryKthFile keeps all files for a negative step.
    if ((nCode == 0 && step <= 0) || (nCode == 1 && (pieceStep == 0 || perPiece == 0)) || (nCode == 2 && every == 0))
    {
        NSUtilities::showInformationMessage("Please select the number of files");
        return;
    }
    // Each part is read from a file set of its own: the opened series keeps its records, and
    // the dialog's file set is never changed.
    const auto partOf = [this, &c](auto thin)
    {
        // Made through the application and not as a local object, because the opened series goes
        // on using its records after this method returns.
        CDicomDir* pCopy = theAppl.CreateDicomDir();
        *pCopy = *pDicomdir;
        // The copy has the same order of patients, studies and series, so the dialog's indexes
        // find the same series in it.
        CDicomDirSeries* pPart = pCopy->GetSeries(c.patient, c.study, c.series);
        if (pPart != nullptr)
        {
            thin(*pPart);
            m_delegate.openSeriesOfDICOMDIR(pCopy, c.patient, c.study, c.series);
        }
    };
    if (nCode == 0)
        partOf(
            [&](CDicomDirSeries& part)
            {
                // Cut in three steps, front, tail, then step, because each relies on the positions
                // the one before leaves. With 10 files, from 2, to 5 and step 2: files 2 to 9
                // remain, then 2 to 5, then 2 and 4.
                for (long long n = 0; n < from; ++n)
                    part.RemoveFile(0);
                const auto length = static_cast<unsigned long>(to - from + 1);
                // The excess is removed at the first position past the range; a "to" beyond the
                // last file removes nothing here.
                while (part.GetFileCount() > length)
                    part.RemoveFile(length);
                keepEveryKthFile(part, step);
            });
    else if (nCode == 2)
        partOf([&](CDicomDirSeries& part) { keepEveryKthFile(part, every); });
    else
    {
        // A negative size makes one piece of every file.
        const uint64_t nFiles = pRecord->GetFileCount();
        const auto size = static_cast<uint64_t>(static_cast<int64_t>(perPiece));
        // Rounded up so that the last, shorter piece is opened too: 10 files in pieces of 4 give
        // files 0-3, 4-7 and 8-9.
        const uint64_t pieces = nFiles / size + (nFiles % size != 0 ? 1 : 0);
        // Each piece starts from a fresh copy of the full series, so the files to drop at the
        // front are counted from the series' start: piece 2 of size 4 drops 8.
        for (uint64_t v = 0; v < pieces; ++v)
            partOf(
                [&](CDicomDirSeries& part)
                {
                    for (uint64_t n = 0; n < v * size && part.GetFileCount() > 0; ++n)
                        part.RemoveFile(0);
                    while (part.GetFileCount() > size)
                        part.RemoveFile(static_cast<unsigned long>(size));
                    // A negative step passes this unsigned test as a huge number, but is handed on
                    // signed, and keepEveryKthFile then leaves the piece whole.
                    if (static_cast<uint64_t>(pieceStep) > 1)
                        keepEveryKthFile(part, static_cast<int64_t>(pieceStep));
                });
    }
    // The opened part may have taken memory, so the figure is read again.
    showAvailableMemory();
}

void NSOpenRange::onButtonDone()
{
    // The same code windowDidLoad sets: the result of the dialog lies in what the delegate was
    // given, not in how it closed.
    closeWindow(CloseCancel);
}
