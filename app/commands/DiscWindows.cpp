/*
 * Builds three dialogs from Qt widgets and turns clicks into values that the caller reads back.
 * buildWindow makes the widgets and keeps their pointers, windowDidLoad fills in stored settings
 * or the drives found, and the getters answer from the members or the widgets. The pointers are
 * null until buildWindow has run, so setters that may come earlier ask for window() first. The
 * options dialog stores its choices only on OK, while Cancel in the progress window merely raises
 * a flag.
 */
#include "DiscWindows.h"

#include "PlatformDisc.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <optional>

namespace
{
QString ToQ(const std::string& text)
{
    return QString::fromStdString(text);
}

// A function-local static, made on first use and empty at first; setStepObserver and notifyStep
// share it through this reference.
std::function<void(NSWriteSeries&)>& StepObserver()
{
    static std::function<void(NSWriteSeries&)> observer;
    return observer;
}

// Esc, wherever the focus is in the window, presses the window's Cancel.
class EscapeCancels : public QObject
{
public:
    EscapeCancels(PlatformWindowController& controller, QObject* parent) : QObject(parent), m_controller(controller) {}

protected:
    // Returning true ends the key press here, so QDialog's own Esc handling does not run as well;
    // other events go on to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        {
            m_controller.onButtonCancel();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PlatformWindowController& m_controller;
};
} // namespace

// The controller is captured by reference and must outlive the window; with the window as context,
// the connections end when it is destroyed. Without OK, a null button is registered in its place.
void AddStandardButtons(PlatformWindowController& controller, QDialog& window, QLayout& layout, bool withOK)
{
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = withOK ? buttons->addButton(QDialogButtonBox::Ok) : nullptr;
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    if (ok != nullptr)
        QObject::connect(ok, &QPushButton::clicked, &window, [&controller] { controller.onButtonOK(); });
    QObject::connect(cancel, &QPushButton::clicked, &window, [&controller] { controller.onButtonCancel(); });
    layout.addWidget(buttons);
    controller.setStandardButtons(ok, cancel);
}

// --- NSSelectCDBehavior -------------------------------------------------------------------------

NSSelectCDBehavior::NSSelectCDBehavior() : PlatformWindowController("NSSelectCDBehavior") {}

void NSSelectCDBehavior::buildWindow(QDialog& window)
{
    window.setWindowTitle("CD/DVD Options");
    auto* layout = new QVBoxLayout(&window);
    // Each group's buttons are switched by setRadioState, so that a stored choice outside the
    // group can leave all of them off.
    auto group = [&](const char* title, std::initializer_list<std::pair<QRadioButton**, const char*>> buttons,
                     std::initializer_list<std::function<void()>> actions)
    {
        auto* box = new QGroupBox(title, &window);
        auto* column = new QVBoxLayout(box);
        // Buttons and actions are parallel lists walked together, so each button needs an action
        // at the same position.
        auto action = actions.begin();
        for (const auto& [button, label] : buttons)
        {
            *button = new QRadioButton(label, box);
            (*button)->setAutoExclusive(false);
            // setChecked does not emit clicked, so the actions can set the buttons without setting
            // themselves off again.
            QObject::connect(*button, &QRadioButton::clicked, box, *action++);
            column->addWidget(*button);
        }
        layout->addWidget(box);
    };
    group("Autorun Behavior",
          {{&radioButton1, "Open the viewer on the disc's files"},
           {&radioButton2, "Open the viewer with the DICOMDIR"},
           {&radioButton3, "Keep the disc's own autorun"}},
          {[this] { onRadio1(); }, [this] { onRadio2(); }, [this] { onRadio3(); }});
    group("Files On The Disk",
          {{&radioButtonJPEG2000, "Compression JPEG2000 lossless (same quality, less space, faster loading)"},
           {&radioButtonJPEG, "Compression JPEG lossless (same quality, less space, faster loading)"},
           {&radioButtonAsIs, "As they are"}},
          {[this] { onRadioCompressionJPEG2000(); }, [this] { onRadioCompressionJPEG(); },
           [this] { onRadioCompressionAsIs(); }});
    AddStandardButtons(*this, window, *layout);
    // Esc means Cancel here; only the close box answers with the choices on screen.
    window.installEventFilter(new EscapeCancels(*this, &window));
}

namespace
{
// A stored value of 3 or more is the choice plus 3; anything else gives the first-use choice.
long long StoredChoice(const char* key, long long firstUse)
{
    const std::optional<long long> stored = UserDefaults::GetInteger(key);
    // With firstUse 1, a stored 3 gives 0, a stored 4 gives 1, and a stored 2 or an absent key
    // gives 1. There is no upper limit: 9 gives 6, which SetRadios then ignores.
    return stored && *stored >= 3 ? *stored - 3 : firstUse;
}

// Choice 1 of three sets off, on, off. The button pointers are used unchecked, so the window must
// have been built.
void SetRadios(long long choice, std::initializer_list<QRadioButton*> buttons)
{
    if (choice < 0 || choice >= static_cast<long long>(buttons.size()))
        return;
    long long k = 0;
    for (QRadioButton* button : buttons)
        button->setChecked(k++ == choice);
}
} // namespace

// Each choice is read before its state method runs, because that method takes the choice from the
// member.
void NSSelectCDBehavior::windowDidLoad()
{
    selection = StoredChoice("CD Autorun Behavior", 1);
    setRadioState();
    compressionSelection = StoredChoice("CD Compression Method", 2);
    setCompressionRadioState();
}

void NSSelectCDBehavior::setRadioState()
{
    SetRadios(selection, {radioButton1, radioButton2, radioButton3});
}

void NSSelectCDBehavior::setCompressionRadioState()
{
    SetRadios(compressionSelection, {radioButtonJPEG2000, radioButtonJPEG, radioButtonAsIs});
}

// With auto-exclusion off, a click on the button that is already on turns it off; setting the
// state again puts it back on and clears the other two. The other radio actions work the same way.
void NSSelectCDBehavior::onRadio1()
{
    selection = 0;
    setRadioState();
}

void NSSelectCDBehavior::onRadio2()
{
    selection = 1;
    setRadioState();
}

void NSSelectCDBehavior::onRadio3()
{
    selection = 2;
    setRadioState();
}

void NSSelectCDBehavior::onRadioCompressionJPEG2000()
{
    compressionSelection = 0;
    setCompressionRadioState();
}

void NSSelectCDBehavior::onRadioCompressionJPEG()
{
    compressionSelection = 1;
    setCompressionRadioState();
}

void NSSelectCDBehavior::onRadioCompressionAsIs()
{
    compressionSelection = 2;
    setCompressionRadioState();
}

// The 3 added here is what StoredChoice takes off again. A stored choice outside the group that
// nobody changes goes back as it came: 9 is read as 6 and saved as 9.
void NSSelectCDBehavior::onButtonOK()
{
    UserDefaults::SetInteger("CD Autorun Behavior", selection + 3);
    UserDefaults::SetInteger("CD Compression Method", compressionSelection + 3);
    closeWindow(CloseOK);
}

void NSSelectCDBehavior::windowCloseRequested()
{
    closeWindow(CloseOK);
}

// --- NSWriteSeries ------------------------------------------------------------------------------

NSWriteSeries::NSWriteSeries() : PlatformWindowController("NSWriteSeries") {}

void NSWriteSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Writing Series");
    auto* layout = new QVBoxLayout(&window);
    textSeries = new QLabel(&window);
    progressSeries = new QProgressBar(&window);
    textFile = new QLabel(&window);
    progressFile = new QProgressBar(&window);
    for (QWidget* widget : std::initializer_list<QWidget*>{textSeries, progressSeries, textFile, progressFile})
        layout->addWidget(widget);
    textSeries->setMinimumWidth(360);
    AddStandardButtons(*this, window, *layout, false);
}

// QProgressBar counts in int, so a larger value is held at INT32_MAX. A maximum of 0 turns the bar
// into Qt's busy indicator.
void NSWriteSeries::setSeriesMaxValue(long value)
{
    window();
    progressSeries->setMaximum(static_cast<int>(std::min<long>(value, INT32_MAX)));
}

// QProgressBar ignores a value above its maximum, so the position is lowered to it: with a maximum
// of 40, 41 becomes 40. Set the maximum before the position.
void NSWriteSeries::setSeriesPosition(long value)
{
    window();
    progressSeries->setValue(static_cast<int>(std::min<long>(value, progressSeries->maximum())));
}

void NSWriteSeries::setSeriesText(const std::string& text)
{
    window();
    textSeries->setText(ToQ(text));
}

// If the bar's present value lies above the new maximum, Qt resets the bar, so the position has to
// be set again afterwards.
void NSWriteSeries::setFileMaxValue(long value)
{
    window();
    progressFile->setMaximum(static_cast<int>(std::min<long>(value, INT32_MAX)));
}

void NSWriteSeries::setFilePosition(long value)
{
    window();
    progressFile->setValue(static_cast<int>(std::min<long>(value, progressFile->maximum())));
}

void NSWriteSeries::setFileText(const std::string& text)
{
    window();
    textFile->setText(ToQ(text));
}

// The flag is never lowered again, so a new run needs a new object. The button may be null when
// the window has not been built.
void NSWriteSeries::onButtonCancel()
{
    m_bCancel = true;
    if (cancelButton() != nullptr)
        cancelButton()->setEnabled(false);
}

void NSWriteSeries::windowCloseRequested()
{
    onButtonCancel();
}

void NSWriteSeries::setStepObserver(std::function<void(NSWriteSeries&)> observer)
{
    StepObserver() = std::move(observer);
}

// Calling an empty std::function throws, hence the test; setting an empty observer switches the
// notice off.
void NSWriteSeries::notifyStep(NSWriteSeries& window)
{
    if (StepObserver())
        StepObserver()(window);
}

// --- NSBurnSetup --------------------------------------------------------------------------------

NSBurnSetup::NSBurnSetup() : PlatformWindowController("NSBurnSetup") {}

void NSBurnSetup::buildWindow(QDialog& window)
{
    window.setWindowTitle("Burn");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    popupDrive = new QComboBox(&window);
    popupDrive->setEditable(true);
    popupDrive->setMinimumWidth(320);
    fieldVolume = new QComboBox(&window);
    fieldVolume->setEditable(true);
    // The first item added to an empty combo box becomes the current one, so the name starts as
    // DICOM.
    fieldVolume->addItem("DICOM");
    form->addRow("Drive:", popupDrive);
    form->addRow("Disc name:", fieldVolume);
    layout->addLayout(form);
    AddStandardButtons(*this, window, *layout);
    // The button can be renamed only after AddStandardButtons has registered it.
    okButton()->setText("Burn");
}

// Qt makes the first drive current; when none is found the field stays empty until an address is
// typed.
void NSBurnSetup::windowDidLoad()
{
    for (const std::string& drive : PlatformDisc::ListDrives())
        popupDrive->addItem(ToQ(drive));
}

std::string NSBurnSetup::getDrive() const
{
    return popupDrive != nullptr ? popupDrive->currentText().trimmed().toStdString() : std::string();
}

// This changes only the edit text, so the address need not be among the drives listed.
void NSBurnSetup::setDrive(const std::string& address)
{
    window();
    popupDrive->setEditText(ToQ(address));
}

// DICOM is the answer only before the window is built; a field the person has cleared gives an
// empty name.
std::string NSBurnSetup::getVolumeName() const
{
    return fieldVolume != nullptr ? fieldVolume->currentText().trimmed().toStdString() : std::string("DICOM");
}
