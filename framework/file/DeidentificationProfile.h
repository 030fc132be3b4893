#pragma once

// What anonymisation does to the attributes that identify a person, a place or an instance:
// the actions of DICOM's Basic Application Level Confidentiality Profile, and one table of
// replacement UIDs per anonymisation run, so that every file of a run refers to the others
// by the same new UIDs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDicomFile;

namespace deidentification
{

enum class Action
{
    Keep,
    Remove,  // the attribute goes
    Empty,   // present with an empty value (an empty sequence)
    Dummy,   // a harmless value of the same VR; a sequence keeps its items, their text, names,
             // dates and times given harmless values too
    Replace, // a new UID, the same for the same old UID throughout the run
    Clean,   // a sequence kept, its items cleaned (their UIDs replaced like the rest)
};

// The action for an attribute (bSequence: its VR is SQ); private attributes are the
// caller's business. Where the profile's code leaves the choice to what the object's IOD
// requires, strSOPClass (the data set's own SOP Class UID, at its top level) settles it: an
// attribute the IOD makes Type 1 gets a dummy, one it makes Type 2 is emptied or given a
// dummy, as the code allows.
Action ActionFor(uint16_t nGroup, uint16_t nElement, bool bSequence = false, const std::string& strSOPClass = {});

// The standard attributes the profile's table names (the repeating groups and private
// attributes aside), in tag order.
std::vector<std::pair<uint16_t, uint16_t>> ListedAttributes();

// A new run: UIDs met from now on get new replacements.
void BeginRun();

// The replacement of a UID within the current run.
std::string ReplacementUID(const std::string& strUID);

// Applies the profile to every attribute of the file, in sequences too; private attributes
// are removed when bRemovePrivate. Then records Patient Identity Removed and the method, in
// words and as a code.
void Apply(CDicomFile& file, bool bRemovePrivate);

} // namespace deidentification
