/*
 * Decodes the raw bytes of a numeric DICOM element into texts and lists them. valuesOf picks the
 * reader, window title and print format by the element's VR, and Values steps through the bytes.
 * Loading the window runs valuesOf once and passes the texts to the list model, so a later change
 * of the tag does not show.
 */
#include "ui/dialogs/NSTagNumberViewer.h"

#include "dicom/CDicomTag.h"
#include "ui/common/DialogButtons.h"
#include "ui/editors/NSTagNumber.h"

#include <QGroupBox>
#include <QListView>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>

namespace
{
// Every whole value of the element's bytes, printed with the format.
template <typename T, typename Printed> QStringList Values(const CDicomTag& tag, const char* format)
{
    QStringList values;
    const unsigned char* data = tag.GetData();
    // 0xFFFFFFFF is DICOM's mark for an undefined length, not a byte count, so it is read as no
    // data, just like a null pointer.
    const uint64_t size = data != nullptr && tag.GetDataSize() != 0xFFFFFFFFu ? tag.GetDataSize() : 0;
    // A trailing partial value is skipped: 7 bytes of 16-bit values give those at 0, 2 and 4, and
    // 6 + 2 exceeds 7. The 64-bit counter keeps the sum from wrapping.
    for (uint64_t at = 0; at + sizeof(T) <= size; at += sizeof(T))
    {
        T value;
        // Copied because the data may not be aligned for T. The bytes are taken in the machine's
        // own order.
        std::memcpy(&value, data + at, sizeof(T));
        values.append(QString::asprintf(format, static_cast<Printed>(value)));
    }
    return values;
}
} // namespace

NSTagNumberViewer::NSTagNumberViewer() : PlatformWindowController("NSTagNumberViewer") {}

// For a VR outside the table the list is empty and title is left untouched, which windowDidLoad
// relies on to keep the general window title.
QStringList NSTagNumberViewer::valuesOf(const CDicomTag& tag, QString* title)
{
    const CStringA vr = tag.GetVR();
    // Printed has to match the format, since asprintf cannot check its arguments; float is passed
    // as double for that reason.
    const struct
    {
        const char* vr;
        const char* title;
        QStringList (*read)(const CDicomTag&, const char*);
        const char* format;
    } kinds[] = {
        {"SS", "Signed Short", &Values<int16_t, short>, "%hd"},
        {"US", "Unsigned Short", &Values<uint16_t, unsigned short>, "%hu"},
        {"SL", "Signed Long", &Values<int32_t, int>, "%d"},
        {"UL", "Unsigned Long", &Values<uint32_t, unsigned int>, "%u"},
        {"FL", "Floating Point Single", &Values<float, double>, "%f"},
        {"FD", "Floating Point Double", &Values<double, double>, "%lf"},
    };
    for (const auto& kind : kinds)
        if (vr == kind.vr)
        {
            if (title != nullptr)
                *title = kind.title;
            return kind.read(tag, kind.format);
        }
    return {};
}

void NSTagNumberViewer::buildWindow(QDialog& window)
{
    window.setWindowTitle("Values");
    auto* layout = new QVBoxLayout(&window);
    tagDescription = new QGroupBox(&window);
    auto* inner = new QVBoxLayout(tagDescription);
    tableNumberValue = new NSTableNumberValue(&window);
    tableView = new QListView(tagDescription);
    tableView->setModel(tableNumberValue);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    inner->addWidget(tableView);
    layout->addWidget(tagDescription);
    AddDialogButtons(*this, window, *layout, false);
    buttonOK = okButton();
}

void NSTagNumberViewer::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Without an element the window still opens, with an empty list.
    if (theTag == nullptr)
        return;
    theDescription = QString::fromLatin1(static_cast<const char*>(theTag->GetDescription()));
    tagDescription->setTitle(theDescription);
    QString title;
    arrayValues = valuesOf(*theTag, &title);
    if (!title.isEmpty())
        window()->setWindowTitle(title);
    tableNumberValue->setValues(arrayValues);
}
