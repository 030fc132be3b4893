/*
 * Asks for two numbers and hands them back as doubles. Typing only filters the text; the numbers
 * are parsed on OK, so after a cancel deltaX and deltaY still hold what was set before. Loading
 * the window resets both to 0, so starting values have to be set after that.
 */
#include "ui/dialogs/NSPhysicalDelta.h"

#include "ui/common/DialogButtons.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <charconv>
#include <cstdio>
#include <string>

namespace
{
const QString kAllowed = QStringLiteral("\b.,0123456789+-");

// The number the text begins with, read in the C locale ("1,5" is 1); 0 without one.
double LeadingNumber(const QString& text)
{
    const std::string bytes = text.trimmed().toStdString();
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over: "+0.25"
    // gives 0.25.
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0;
    // Parsing stops at the first character that does not fit, so "1.5.2" gives 1.5. On failure
    // value keeps its 0, which covers an empty field or a lone "-".
    std::from_chars(begin, end, value);
    return value;
}
} // namespace

NSPhysicalDelta::NSPhysicalDelta() : PlatformWindowController("NSPhysicalDelta") {}

void NSPhysicalDelta::buildWindow(QDialog& window)
{
    window.setWindowTitle("Physical Delta");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textFieldDeltaX = new QLineEdit(&window);
    textFieldDeltaY = new QLineEdit(&window);
    for (QLineEdit* field : {textFieldDeltaX, textFieldDeltaY})
        QObject::connect(field, &QLineEdit::textEdited, [this, field] { controlTextDidChange(*field); });
    form->addRow("Physical Delta X:", textFieldDeltaX);
    form->addRow("Physical Delta Y:", textFieldDeltaY);
    layout->addLayout(form);
    AddDialogButtons(*this, window, *layout);
}

void NSPhysicalDelta::windowDidLoad()
{
    setCloseCode(CloseCancel);
    deltaX = deltaY = 0;
    textFieldDeltaX->setText("0.0");
    textFieldDeltaY->setText("0.0");
}

void NSPhysicalDelta::setDeltaX(double x, double y)
{
    // The fields written below exist only after buildWindow has run, so the window is asked for
    // first.
    window();
    deltaX = x;
    deltaY = y;
    // Six decimals are shown, and OK reads the shown text: 0.12345678 comes back as 0.123457.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", x);
    textFieldDeltaX->setText(text);
    std::snprintf(text, sizeof text, "%.6f", y);
    textFieldDeltaY->setText(text);
}

void NSPhysicalDelta::getDeltaX(double* x, double* y) const
{
    if (x != nullptr)
        *x = deltaX;
    if (y != nullptr)
        *y = deltaY;
}

void NSPhysicalDelta::controlTextDidChange(QLineEdit& field)
{
    QString kept;
    for (QChar c : field.text())
        if (kAllowed.contains(c))
            kept += c;
    // setText moves the cursor to the end, so it is called only when a character was dropped. It
    // sends no textEdited and so does not call this handler again.
    if (kept != field.text())
        field.setText(kept);
}

void NSPhysicalDelta::onButtonOK()
{
    deltaX = LeadingNumber(textFieldDeltaX->text());
    deltaY = LeadingNumber(textFieldDeltaY->text());
    closeWindow(CloseOK);
}
