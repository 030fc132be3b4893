/*
 * Keeps the new size as four linked values, each side in pixels and in percent of the current
 * size, and mirrors each in a line edit and a spin box. Typing and stepping both end in change(),
 * which recomputes the linked values, has showValues() refresh the controls and lets refreshOK()
 * decide whether the size can be accepted. windowDidLoad() fills the controls from what
 * setImageWidth() stored, so that call has to come first. On OK the pixel fields are read once
 * more, and they give the final size.
 */
#include "ui/editors/ImageSizeDialog.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HelpBook.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace
{
// Limits the percent steppers only. The fields take six digits, so a typed 250000 is calculated
// with as it stands while its stepper shows 100000.
constexpr int kLargestPercent = 100000;

// The whole number a field holds; false when it holds none.
bool FieldValue(const QLineEdit* field, uint64_t& value)
{
    bool ok = false;
    value = field->text().toULongLong(&ok);
    return ok;
}

// The format must hold exactly one floating point conversion. A kilobyte is 1000 bytes here: 512
// by 512 at 2 bytes per pixel is 524288 bytes, shown as 524.29.
QString Kilobytes(const char* format, uint64_t width, uint64_t height, double bytesPerPixel)
{
    char text[96];
    std::snprintf(text, sizeof(text), format, static_cast<double>(width * height) * bytesPerPixel / 1000.0);
    return QString::fromUtf8(text);
}

// Signals are blocked because valueChanged would call change() again with the stepper's value and
// override what was typed. The value is cut to the maximum before the cast to int; the spin box
// itself raises a 0 to its minimum of 1.
void SetStepper(QSpinBox* stepper, uint64_t value)
{
    const QSignalBlocker block(stepper);
    stepper->setValue(static_cast<int>(std::min<uint64_t>(value, static_cast<uint64_t>(stepper->maximum()))));
}

void SetField(QLineEdit* field, uint64_t value)
{
    field->setText(QString::number(value));
}
} // namespace

ImageSizeDialog::ImageSizeDialog(std::string layoutName, std::string title, std::string helpAnchor)
    : PlatformWindowController(std::move(layoutName)), m_strTitle(std::move(title)),
      m_strHelpAnchor(std::move(helpAnchor))
{
}

// Rounds halves up: 2.5 gives 3 and 99.4 gives 99. Zero, negative values and NaN fail the
// comparison and give 0, so none of them reaches the cast to an unsigned type.
uint64_t ImageSizeDialog::Rounded(double x)
{
    return x > 0 ? static_cast<uint64_t>(x + 0.5) : 0;
}

void ImageSizeDialog::setImageWidth(uint64_t width, uint64_t height, double bytesPerPixel)
{
    // At least 1, because change() divides by the current size.
    nCurrentWidth = std::max<uint64_t>(width, 1);
    nCurrentHeight = std::max<uint64_t>(height, 1);
    nNewWidth = nCurrentWidth;
    nNewHeight = nCurrentHeight;
    dBytesPerPixel = bytesPerPixel;
}

void ImageSizeDialog::buildWindow(QDialog& window)
{
    window.setWindowTitle(QString::fromStdString(m_strTitle));
    auto* layout = new QVBoxLayout(&window);
    // Whole numbers only; six digits cover every side and percentage worth typing.
    auto* wholeNumbers = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), &window);

    boxCurrentSize = new QGroupBox(&window);
    auto* current = new QGridLayout(boxCurrentSize);
    textFieldCurrentWidth = new QLineEdit(boxCurrentSize);
    textFieldCurrentHeight = new QLineEdit(boxCurrentSize);
    textFieldCurrentWidth->setReadOnly(true);
    textFieldCurrentHeight->setReadOnly(true);
    current->addWidget(new QLabel("Width:", boxCurrentSize), 0, 0);
    current->addWidget(textFieldCurrentWidth, 0, 1);
    current->addWidget(new QLabel("pixels", boxCurrentSize), 0, 2);
    current->addWidget(new QLabel("Height:", boxCurrentSize), 1, 0);
    current->addWidget(textFieldCurrentHeight, 1, 1);
    current->addWidget(new QLabel("pixels", boxCurrentSize), 1, 2);
    layout->addWidget(boxCurrentSize);

    boxNewSize = new QGroupBox(&window);
    auto* grid = new QGridLayout(boxNewSize);
    auto makeField = [&](QLineEdit*& field, QSpinBox*& stepper, int nMaximum)
    {
        field = new QLineEdit(boxNewSize);
        field->setValidator(wholeNumbers);
        stepper = new QSpinBox(boxNewSize);
        stepper->setRange(1, nMaximum);
        stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        stepper->setMaximumWidth(24);
        // textEdited reports typing but not setText, so the values that showValues writes do not
        // come back as edits.
        QObject::connect(field, &QLineEdit::textEdited, [this, field] { controlTextDidChange(field); });
    };
    makeField(textFieldNewWidth, stepperNewWidth, static_cast<int>(kLargestSide));
    makeField(textFieldWidthProp, stepperWidthProp, kLargestPercent);
    makeField(textFieldNewHeight, stepperNewHeight, static_cast<int>(kLargestSide));
    makeField(textFieldHeightProp, stepperHeightProp, kLargestPercent);
    // Connected only now, with the fields and steppers in place: setRange(1, ...) moves a new spin
    // box from 0 to 1, and a handler running at that moment would reach controls that do not exist
    // yet.
    QObject::connect(stepperNewWidth, &QSpinBox::valueChanged, [this] { onStepperNewWidth(); });
    QObject::connect(stepperWidthProp, &QSpinBox::valueChanged, [this] { onStepperWidthProp(); });
    QObject::connect(stepperNewHeight, &QSpinBox::valueChanged, [this] { onStepperNewHeight(); });
    QObject::connect(stepperHeightProp, &QSpinBox::valueChanged, [this] { onStepperHeightProp(); });
    const struct
    {
        const char* label;
        QLineEdit* pixels;
        QSpinBox* pixelStepper;
        QLineEdit* percent;
        QSpinBox* percentStepper;
    } rows[] = {{"Width:", textFieldNewWidth, stepperNewWidth, textFieldWidthProp, stepperWidthProp},
                {"Height:", textFieldNewHeight, stepperNewHeight, textFieldHeightProp, stepperHeightProp}};
    int row = 0;
    for (const auto& each : rows)
    {
        grid->addWidget(new QLabel(each.label, boxNewSize), row, 0);
        grid->addWidget(each.pixels, row, 1);
        grid->addWidget(each.pixelStepper, row, 2);
        grid->addWidget(new QLabel("pixels", boxNewSize), row, 3);
        grid->addWidget(each.percent, row, 4);
        grid->addWidget(each.percentStepper, row, 5);
        grid->addWidget(new QLabel("%", boxNewSize), row, 6);
        ++row;
    }
    checkBoxConstrainProportions = new QCheckBox("Constrain Proportions", boxNewSize);
    checkBoxConstrainProportions->setChecked(true);
    grid->addWidget(checkBoxConstrainProportions, row, 0, 1, 7);
    layout->addWidget(boxNewSize);

    // The subclass adds its control between the sizes and the buttons. The size controls exist by
    // now, but buttonOK is filled in only by the next step.
    buildChoice(window, *layout);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, true, &buttonOK);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void ImageSizeDialog::windowDidLoad()
{
    // Cancel is preset as the result; onButtonOK replaces it with CloseOK.
    setCloseCode(CloseCancel);
    SetField(textFieldCurrentWidth, nCurrentWidth);
    SetField(textFieldCurrentHeight, nCurrentHeight);
    nWidthProp = 100;
    nHeightProp = 100;
    // No control is being edited at this point, so null lets all the fields and steppers be
    // filled.
    showValues(true, true, nullptr);
    // The titles show the size at opening and stay.
    boxCurrentSize->setTitle(Kilobytes("Current Size: %.2f KB", nCurrentWidth, nCurrentHeight, dBytesPerPixel));
    boxNewSize->setTitle(Kilobytes("New Size: %.2f KB", nNewWidth, nNewHeight, dBytesPerPixel));
    refreshOK();
}

void ImageSizeDialog::showValues(bool bWidth, bool bHeight, const QWidget* editing)
{
    const struct
    {
        bool show;
        QLineEdit* field;
        QSpinBox* stepper;
        uint64_t value;
    } values[] = {{bWidth, textFieldNewWidth, stepperNewWidth, nNewWidth},
                  {bWidth, textFieldWidthProp, stepperWidthProp, nWidthProp},
                  {bHeight, textFieldNewHeight, stepperNewHeight, nNewHeight},
                  {bHeight, textFieldHeightProp, stepperHeightProp, nHeightProp}};
    for (const auto& each : values)
    {
        if (!each.show)
            continue;
        // The control in use is skipped because setText would move the cursor and change the text
        // under the user's hands: a typed "05" would turn into "5". Its partner is still updated,
        // so a typed number reaches the stepper and a step reaches the field.
        if (each.field != editing)
            SetField(each.field, each.value);
        if (each.stepper != editing)
            SetStepper(each.stepper, each.value);
    }
}

void ImageSizeDialog::change(Value which, uint64_t value, const QWidget* editing)
{
    // size and percent are references, so writing through changed or other below sets the members
    // of the dialog directly.
    struct Dimension
    {
        double current;
        uint64_t& size;
        uint64_t& percent;
    };
    Dimension width{static_cast<double>(nCurrentWidth), nNewWidth, nWidthProp};
    Dimension height{static_cast<double>(nCurrentHeight), nNewHeight, nHeightProp};
    const bool bWidth = which == Value::NewWidth || which == Value::WidthProp;
    const bool bConstrained = checkBoxConstrainProportions->isChecked();
    Dimension& changed = bWidth ? width : height;
    Dimension& other = bWidth ? height : width;
    if (which == Value::WidthProp || which == Value::HeightProp)
    {
        // With a current size of 512 by 400, typing 50 for the width gives p = 0.5 and a width of
        // 256; with the proportions locked, the height becomes 200 at 50 percent.
        const double p = static_cast<double>(value) / 100.0;
        changed.percent = value;
        changed.size = Rounded(changed.current * p);
        if (bConstrained)
        {
            other.percent = value;
            other.size = Rounded(p * other.current);
        }
    }
    else
    {
        // With a current size of 300 by 1000, a width of 100 gives r = 0.333 and 33 percent. The
        // locked height becomes 333, where the rounded percentage would have given 330.
        const double r = static_cast<double>(value) / changed.current;
        changed.size = value;
        changed.percent = Rounded(100 * r);
        if (bConstrained)
        {
            other.percent = changed.percent;
            // From the exact ratio, not from the rounded percentage.
            other.size = Rounded(r * other.current);
        }
    }
    // Without the lock the other side has not changed, so its controls are left alone.
    showValues(bWidth || bConstrained, !bWidth || bConstrained, editing);
    // Has to follow showValues, because refreshOK reads the pixel fields as well as the members.
    refreshOK();
}

void ImageSizeDialog::controlTextDidChange(QLineEdit* field)
{
    uint64_t value = 0;
    // The validator allows an empty field while a number is being retyped. The four values stay as
    // they were and OK is off until a number is there again.
    if (!FieldValue(field, value))
    {
        buttonOK->setEnabled(false);
        return;
    }
    const Value which = field == textFieldNewWidth    ? Value::NewWidth
                        : field == textFieldWidthProp ? Value::WidthProp
                        : field == textFieldNewHeight ? Value::NewHeight
                                                      : Value::HeightProp;
    change(which, value, field);
}

// The stepper names itself as the control in use, so the field beside it is rewritten. Stepping
// starts from the stepper's own limited value: after a typed width of 70000 it stands at 65535,
// and one step down gives 65534.
void ImageSizeDialog::onStepperNewWidth()
{
    change(Value::NewWidth, static_cast<uint64_t>(stepperNewWidth->value()), stepperNewWidth);
}

void ImageSizeDialog::onStepperWidthProp()
{
    change(Value::WidthProp, static_cast<uint64_t>(stepperWidthProp->value()), stepperWidthProp);
}

void ImageSizeDialog::onStepperNewHeight()
{
    change(Value::NewHeight, static_cast<uint64_t>(stepperNewHeight->value()), stepperNewHeight);
}

void ImageSizeDialog::onStepperHeightProp()
{
    change(Value::HeightProp, static_cast<uint64_t>(stepperHeightProp->value()), stepperHeightProp);
}

void ImageSizeDialog::refreshOK()
{
    // OK reads the two size fields, so they must hold what the values say: an emptied field
    // would otherwise come back as a side of 0.
    uint64_t width = 0, height = 0;
    const bool bFields = FieldValue(textFieldNewWidth, width) && FieldValue(textFieldNewHeight, height);
    // A small percentage can round a side to 0: 1 percent of 40 pixels is 0.4. The lock can also
    // push the other side over the limit: at 1000 by 2000, a width of 40000 asks for a height of
    // 80000. Both turn OK off.
    buttonOK->setEnabled(nNewWidth != 0 && nNewHeight != 0 && bFields && width != 0 && height != 0 &&
                         width <= kLargestSide && height <= kLargestSide);
}

void ImageSizeDialog::onButtonOK()
{
    uint64_t width = 0, height = 0;
    // Checked again because this method is public and can be called without the button's state. On
    // a bad size the window stays open and the stored size is untouched; both sides are stored
    // only once both have passed.
    if (!FieldValue(textFieldNewWidth, width) || !FieldValue(textFieldNewHeight, height) || width == 0 || height == 0 ||
        width > kLargestSide || height > kLargestSide)
        return;
    nNewWidth = width;
    nNewHeight = height;
    closeWindow(CloseOK);
}

void ImageSizeDialog::onButtonHelp()
{
    HelpBook::Open(m_strHelpAnchor);
}
