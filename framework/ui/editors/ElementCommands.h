#pragma once

// The element commands that every header editor of the framework runs the same way on the data
// set it edits: inserting an element given by number, adding a header template, exporting the
// header as text and the UID generator. The windows keep their own table, state and buttons.

#include <cstdint>
#include <functional>

class CDicomFile;
class CStringA;
class CDicomTag;

namespace ElementCommands
{
struct Insertion
{
    bool bEntered = false; // the insert dialog was confirmed with an element number
    bool bNew = false;     // the element was not in the data set
    bool bChanged = false; // the data set changed
    unsigned short group = 0;
    unsigned short element = 0;
};

// Runs the insert dialog. An element the data set holds takes the dialog's VR when it has none
// and is edited through editHeld (never a group length); a new one is edited from a fresh
// element of the dictionary (a sequence asks for its length kind) and stored on OK.
Insertion InsertTag(CDicomFile& file, uint8_t keyState,
                    const std::function<bool(unsigned short, unsigned short)>& editHeld);
// Picks a template in the templates folder (leaving other panels' folder alone), shows it in
// the header viewer and on OK adds its elements that accept takes (all without it); true when
// elements were added. A template that does not read is reported.
bool InsertTemplate(CDicomFile& file, const std::function<bool(const CDicomTag&)>& accept = {});
// The element (and what its items hold) with its text recoded from the character set it was
// written in into the target's; false when the target's character set cannot hold the text.
// Elements that are not text, and items with a character set of their own, stay as they are.
bool RecodeText(CDicomTag& tag, const CStringA& from, const CStringA& to);
// Shows why an element was not added: its text cannot be written in the file's character set.
void TellNotRecoded();
// Writes the header as text to a file chosen in a save panel ("<file title>.txt").
void ExportToTextFile(CDicomFile& file);
void RunUIDGenerator();
} // namespace ElementCommands
