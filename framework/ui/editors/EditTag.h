#pragma once

// The choice of the window that edits one element, by tag and VR, and the way its result
// comes back into the data set: EditTag runs the editor and, on OK, replaces (or inserts) the
// element with a new one built from the result. EditSpecialTag handles the elements with a
// chooser of their own (transfer syntax, modality, sex, image size, pixel module). Both change
// header elements only; pixel data is never decoded, converted or resampled here.
//
// Answers: EditTag is true when the data set was changed, when a special chooser has run
// (confirmed or not) and for a group length element; false for a null element, an element
// without an editor, Pixel Data, or Cancel. EditSpecialTag is true when the element is one of
// the special ones (its window has run). Main thread only.

#include "core/CStringA.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDicomFile;
class CDicomTag;
class CDicomTag7FE0;

bool EditTag(CDicomFile* pFile, CDicomTag* pTag, CStringA strCodePage, uint8_t nSkipSpecial);
// (7FE0,0010): the element that EditTag only shows, which callers hand over itself (with its
// frames) rather than as a copy.
bool IsPixelDataElement(const CDicomTag& tag);
bool EditSpecialTag(CDicomFile* pFile, CDicomTag* pTag, CStringA strCodePage);

// The windows that edit the bytes of an OB, OW, UN or VR-less element (the element hex editor)
// and show the frames of Pixel Data (the frame hex viewer). Another window may take their place
// (a test, for one); null puts the hex windows back. The editor answers the new bytes on OK and
// nothing on Cancel.
using TagHexEditorFunction = std::function<std::optional<std::vector<unsigned char>>(
    const CStringA& description, const std::vector<unsigned char>& bytes)>;
using FrameHexViewerFunction = std::function<void(CDicomTag7FE0& pixelData)>;
void SetTagHexEditor(TagHexEditorFunction editor);
void SetFrameHexViewer(FrameHexViewerFunction viewer);

// Packs number texts as the values of an SS, US, SL, UL, FL, OF or FD element (machine order);
// a text that does not parse counts as 0. Nothing for another VR or a list beyond 65535 bytes.
std::optional<std::vector<unsigned char>> PackNumberValues(const CStringA& vr, const std::vector<std::string>& values);
