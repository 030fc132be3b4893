/*
 * Builds the N-SET request that fills one image box with a file's first frame. CreateNSetRQ writes
 * the command first and then the data set from CreateNSetRQData, both cut to the peer's maximum
 * length. The data set holds the box position and a sequence with one item, into which the image
 * attributes and pixels are copied.
 */
#include "network/MCNetNSetSCU.h"

#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "network/MCNetMessage.h"

#include <cstdlib>

using namespace netmessage;

MCNetData* MCNetNSetSCU::CreateNSetRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                             MCNetFieldArray& command)
{
    command = NRequestCommand(classUID, 0x0120, messageID, 0x0102, instanceUID);
    return EncodeCommand(command);
}

MCNetData* MCNetNSetSCU::CreateNSetRQData(unsigned char syntax, CDicomFile* file, int position, MCNetFieldArray& data)
{
    data.Clear();
    // The position is written as two bytes, low byte first: 3 becomes 03 00 and 258 becomes 02 01.
    const unsigned char where[2] = {static_cast<unsigned char>(position), static_cast<unsigned char>(position >> 8)};
    MCNetField boxPosition;
    boxPosition.AddField(0x2020, 0x0010, 2, where, ' ');
    data.AddReplace(boxPosition);

    MCNetField item(0xFFFE, 0xE000);
    // Copies one image attribute from the file into the item. An attribute the file lacks, or a
    // null file, is passed over, so the item may come out with fewer elements.
    auto copy = [&](unsigned short element)
    {
        CDicomTag* tag = file ? file->GetTag(0x0028, element) : nullptr;
        if (!tag)
            return;
        MCNetField field;
        field.AddField(0x0028, element, tag->GetDataSize(), tag->GetData(), ' ');
        item.InsertSQField(syntax, &field);
    };
    // The order of the inserts matters: elements of an item must ascend, which is why the aspect
    // ratio 0034H stands between this loop and the next.
    for (unsigned short element : {0x0002, 0x0004, 0x0010, 0x0011})
        copy(element);
    MCNetField aspect;
    // The aspect ratio is always 1:1, whatever the file says. The trailing space brings the text
    // to four bytes, as DICOM values need an even length.
    aspect.AddField(0x0028, 0x0034, 4, reinterpret_cast<const unsigned char*>("1\\1 "), ' ');
    item.InsertSQField(syntax, &aspect);
    for (unsigned short element : {0x0100, 0x0101, 0x0102, 0x0103})
        copy(element);
    // The pixels of the first frame only: a multi-frame value would run past that frame.
    CDicomTag7FE0* pixels = file ? dynamic_cast<CDicomTag7FE0*>(file->GetTag(0x7FE0, 0x0010)) : nullptr;
    // The cast yields null for a pixel tag of another type, and the item is then sent without
    // pixels.
    if (pixels && pixels->GetFrameCount() > 0 && pixels->GetFrame(0))
    {
        MCNetField pixelData;
        pixelData.AddField(0x7FE0, 0x0010, pixels->GetFrameSize(0), pixels->GetFrame(0), 0);
        pixelData.SetVR("OB");
        item.InsertSQField(syntax, &pixelData);
    }
    MCNetField sequence;
    sequence.AddField(0x2020, 0x0110, 0, nullptr, ' ');
    sequence.InsertSQField(syntax, &item);
    data.AddReplace(sequence);
    return EncodeDataSet(data, syntax);
}

MCNetData* MCNetNSetSCU::CreateNSetRQ(unsigned char syntax, unsigned short messageID, unsigned char contextID,
                                      CStringA classUID, CStringA instanceUID, CDicomFile* file, int position,
                                      MCNetFieldArray& command, MCNetFieldArray& data)
{
    command = NRequestCommand(classUID, 0x0120, messageID, 0x0102, instanceUID);
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    MCNetData* set = CreateNSetRQData(syntax, file, position, data);
    if (set->GetDataSize() > 0)
        AppendPDVs(out, contextID, CONTROL_DATA_SET, set->GetData(), set->GetDataSize(), m_nMaximumLength);
    // The encoded set is no longer needed once its bytes have been appended to out.
    delete set;
    return ToNetData(out);
}
