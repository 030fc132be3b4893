/*
 * Edits a private copy of an annotation's font family and colour in a small dialog. setAnnotation
 * copies the annotation in, buildWindow makes the controls, windowDidLoad fills them from the
 * copy, and later choices go straight back into the copy through the combo box and colour panel
 * callbacks. The caller's annotation is not written to, so cancelling only means that the caller
 * ignores getAnnotation. Call setAnnotation before the window loads, because the controls take
 * their values from the copy only then.
 */
#include "ui/common/NSAnnotationProperties.h"

#include "PlatformColorPanel.h"
#include "PlatformFontPanel.h"
#include "ui/common/NSButtonColor.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <strings.h>

NSAnnotationProperties::NSAnnotationProperties() : NSAnnotationProperties("NSAnnotationProperties") {}

NSAnnotationProperties::NSAnnotationProperties(std::string layoutName) : PlatformWindowController(std::move(layoutName))
{
}

void NSAnnotationProperties::setAnnotation(const CAnnotation* annotation)
{
    // A null pointer leaves the current copy in place, which at first is a plain text annotation.
    if (annotation != nullptr)
        clAnnotation = *annotation;
}

PlatformColor NSAnnotationProperties::WellColor(_MRGBQUAD color)
{
    // Red sits in bits 16 to 23 and blue in the lowest byte: 0xFF8000 gives red 1.0, green 128/255
    // and blue 0.
    const uint32_t value = color.ToUInt();
    return PlatformColor::FromRgb(((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0);
}

_MRGBQUAD NSAnnotationProperties::AnnotationColor(const PlatformColor& color)
{
    // Adding 0.5 before the cut to int rounds to nearest, so a byte survives the round trip:
    // 128/255 * 255 + 0.5 is 128.5 and becomes 128. Components are expected in 0..1, as there is
    // no clamping.
    auto byte = [](double c) { return static_cast<unsigned char>(static_cast<int>(c * 255 + 0.5)); };
    _MRGBQUAD result{};
    result.rgbRed = byte(color.Red());
    result.rgbGreen = byte(color.Green());
    result.rgbBlue = byte(color.Blue());
    result.rgbReserved = 0;
    return result;
}

void NSAnnotationProperties::buildWindow(QDialog& window)
{
    window.setWindowTitle(WindowTitle());
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout();
    // Runs before the font and colour rows are added, which is what puts a subclass's rows above
    // them.
    BuildRows(window, *form);
    popupFontList = new QComboBox(&window);
    form->addRow("Font:", popupFontList);
    colorWell = new NSButtonColor(&window);
    colorWell->setFixedSize(44, 24);
    form->addRow("Color:", colorWell);
    layout->addLayout(form);

    auto* row = new QHBoxLayout();
    BuildExtraButtons(window, *row);
    row->addStretch();
    auto* cancel = new QPushButton("Cancel", &window);
    auto* ok = new QPushButton("OK", &window);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    setStandardButtons(ok, cancel);

    // The index signal also fires for changes made by code, so code that fills the list has to
    // block it.
    QObject::connect(popupFontList, &QComboBox::currentIndexChanged,
                     [this](int) { onPopupFontFamilyChanged(popupFontList); });
    QObject::connect(colorWell, &QPushButton::clicked, [this] { ShowColorPanel(); });
}

void NSAnnotationProperties::BuildRows(QDialog&, QFormLayout&) {}

void NSAnnotationProperties::BuildExtraButtons(QDialog&, QHBoxLayout&) {}

void NSAnnotationProperties::windowDidLoad()
{
    // Cancel is the result until something else sets the code, so closing the window any other way
    // does not count as OK.
    setCloseCode(CloseCancel);
    std::vector<std::string> families = PlatformFontPanel::AvailableFamilies();
    std::stable_sort(families.begin(), families.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    {
        // Filling the list is not a choice the person made.
        const QSignalBlocker blocker(popupFontList);
        // The first item added to an empty combo box becomes current. Unblocked, that signal would
        // overwrite the annotation's font name before it is read below.
        popupFontList->clear();
        for (const std::string& family : families)
            popupFontList->addItem(QString::fromStdString(family));
        const char* name = clAnnotation.GetFontName();
        // A font that is not installed gives -1 from findText: the list shows no choice and the
        // annotation keeps its name until the person picks one.
        popupFontList->setCurrentIndex(name != nullptr ? popupFontList->findText(QString::fromUtf8(name)) : -1);
    }
    colorWell->setColor(WellColor(clAnnotation.GetColor()));
}

void NSAnnotationProperties::ShowColorPanel()
{
    // The panel outlives this window: its changes reach the well only while the well exists.
    QPointer<NSButtonColor> well = colorWell;
    PlatformColorPanel::Show(colorWell->getColor(),
                             [this, well](const PlatformColor& color)
                             {
                                 if (!well)
                                     return;
                                 well->setColor(color);
                                 changeAnnotationColor(well);
                             });
}

void NSAnnotationProperties::changeAnnotationColor(NSButtonColor* sender)
{
    if (sender != nullptr)
        clAnnotation.SetColor(AnnotationColor(sender->getColor()));
}

void NSAnnotationProperties::onPopupFontFamilyChanged(QComboBox* sender)
{
    if (sender != nullptr && sender->currentIndex() >= 0)
        clAnnotation.SetFontName(sender->currentText().toStdString().c_str());
}

void NSAnnotationProperties::windowWillClose()
{
    PlatformColorPanel::Hide();
    PlatformWindowController::windowWillClose();
}
