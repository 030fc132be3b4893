/*
 * Keeps the corner text sets of the twelve modalities in g_arDefaultAnnotation and moves them to
 * and from the user defaults. Reading takes a stored set when there is one and otherwise builds
 * thirteen items from the compiled table; writing encodes each item as a keyed record. A
 * modality's index ties the names, the map, the table and the loaded sets together. Load the sets
 * before writing, since a set that is not loaded is skipped.
 */
#include "ui/common/NSDefaultAnnotation.h"

#include "ui/common/NSUserOptions.h"

#include <utility>

extern "C"
{
    // The position in this array is the modality index, and the code is part of the settings key.
    // Reordering it would break the match with modality_map and with the indices in kBuiltInItems.
    const char* const modality_names[NSDefaultAnnotation::kModalityCount] = {"CT", "MR", "US", "NM", "CR", "DX",
                                                                             "MG", "OT", "RF", "DR", "SC", "XA"};
    std::map<std::string, int> modality_map = {{"CT", 0}, {"MR", 1}, {"US", 2}, {"NM", 3}, {"CR", 4},  {"DX", 5},
                                               {"MG", 6}, {"OT", 7}, {"RF", 8}, {"DR", 9}, {"SC", 10}, {"XA", 11}};
    std::vector<std::vector<NSDefaultAnnotation>> g_arDefaultAnnotation;
}

namespace
{

// One row fills one of the thirteen positions for one modality or for all of them. Positions
// without a row stay empty.
struct BuiltInItem
{
    int modality; // -1 for every modality
    int position;
    const char* prefix;
    int group;
    int element;
    const char* suffix;
};

// For index 6 the three shared rows fill positions 0 to 2 and its own rows 3 to 5, leaving 6 to 12
// empty. Index 5 has no rows of its own and gets only the shared three.
const BuiltInItem kBuiltInItems[] = {
    {-1, 0, "", 0x0008, 0x0080, ""},
    {-1, 1, "", 0x0008, 0x0090, ""},
    {-1, 2, "", 0x0008, 0x0070, ""},
    // CT
    {0, 4, "kV: ", 0x0018, 0x0060, ""},
    {0, 5, "mA: ", 0x0018, 0x1151, ""},
    {0, 6, "", 0x0018, 0x0050, " mm"},
    {0, 7, "Tilt: ", 0x0018, 0x1120, ""},
    {0, 8, "", 0x0018, 0x1150, " ms"},
    {0, 9, "DFOV: ", 0x0018, 0x1100, " mm"},
    // MR
    {1, 3, "", 0x0018, 0x1030, ""},
    {1, 4, "TR: ", 0x0018, 0x0080, " ms"},
    {1, 5, "TE: ", 0x0018, 0x0081, " ms"},
    {1, 6, "Field: ", 0x0018, 0x0087, " T"},
    {1, 7, "Flip Angle: ", 0x0018, 0x1314, "\u00B0"},
    {1, 8, "Slice Thk: ", 0x0018, 0x0050, " mm"},
    {1, 9, "Tilt: ", 0x0018, 0x1120, ""},
    {1, 10, "DFOV: ", 0x0018, 0x1100, " mm"},
    // MG
    {6, 3, "Breast: ", 0x0020, 0x0062, ""},
    {6, 4, "kV: ", 0x0018, 0x0060, ""},
    {6, 5, "mA: ", 0x0018, 0x1151, ""},
};

bool KnownIndex(int64_t index)
{
    return index >= 0 && index < NSDefaultAnnotation::kModalityCount;
}

} // namespace

// The key names are the stored format and must match those in initWithCoder, or saved sets decode
// as empty items.
UserRecord NSDefaultAnnotation::encodeWithCoder() const
{
    return {{"Prefix", strPrefix},
            {"Group", static_cast<long long>(nGroup)},
            {"Element", static_cast<long long>(nElement)},
            {"Suffix", strSuffix}};
}

NSDefaultAnnotation NSDefaultAnnotation::initWithCoder(const UserRecord& record)
{
    NSDefaultAnnotation item;
    item.strPrefix = RecordString(record, "Prefix");
    item.nGroup = RecordInteger(record, "Group");
    item.nElement = RecordInteger(record, "Element");
    item.strSuffix = RecordString(record, "Suffix");
    return item;
}

std::string NSDefaultAnnotation::keyOfModality(int64_t index)
{
    if (!KnownIndex(index))
        return std::string();
    return std::string("Default Annotations For Modality ") + modality_names[index];
}

void NSDefaultAnnotation::readAllDefaultModalities()
{
    // Starting from twelve empty sets matters twice: built-in items are appended, so old ones
    // would pile up, and the full size means that readModality does not resize the vector while
    // tags refers into it.
    g_arDefaultAnnotation.assign(kModalityCount, {});
    for (int index = 0; index < kModalityCount; ++index)
        readModality(index, g_arDefaultAnnotation[index]);
}

void NSDefaultAnnotation::readModality(int64_t index, std::vector<NSDefaultAnnotation>& tags)
{
    if (!KnownIndex(index))
        return;
    std::optional<std::vector<UserRecord>> stored = UserDefaults::GetRecordArray(keyOfModality(index));
    // Absent is not the same as empty: a stored empty list goes on below and becomes thirteen
    // empty items, not the built-in set.
    if (!stored)
    {
        // On this path the result goes only to tags. It reaches g_arDefaultAnnotation only if the
        // caller passed a set from there, as readAllDefaultModalities does.
        loadDefaultsOfModality(index, tags);
        return;
    }
    std::vector<NSDefaultAnnotation> items;
    for (const UserRecord& record : *stored)
        items.push_back(initWithCoder(record));
    // The corners address all thirteen positions: a damaged set keeps what it holds and is
    // padded with empty items (or cut) to thirteen.
    items.resize(kItemCount);
    if (g_arDefaultAnnotation.size() < kModalityCount)
        g_arDefaultAnnotation.resize(kModalityCount);
    g_arDefaultAnnotation[index] = std::move(items);
}

void NSDefaultAnnotation::loadDefaultsOfModality(int64_t index, std::vector<NSDefaultAnnotation>& tags)
{
    if (index > 11 || index < 0)
        return;
    std::vector<NSDefaultAnnotation> items(kItemCount);
    for (const BuiltInItem& builtIn : kBuiltInItems)
    {
        // Modality -1 matches every index. Should two rows name the same position, the later one
        // wins.
        if (builtIn.modality != -1 && builtIn.modality != index)
            continue;
        NSDefaultAnnotation& item = items[builtIn.position];
        item.strPrefix = builtIn.prefix;
        item.nGroup = builtIn.group;
        item.nElement = builtIn.element;
        item.strSuffix = builtIn.suffix;
    }
    tags.insert(tags.end(), items.begin(), items.end());
}

void NSDefaultAnnotation::writeModality(int64_t index)
{
    // The index is checked for being negative before the cast, which would turn -1 into a huge
    // size.
    if (!KnownIndex(index) || static_cast<size_t>(index) >= g_arDefaultAnnotation.size())
        return;
    const std::vector<NSDefaultAnnotation>& items = g_arDefaultAnnotation[index];
    // Writing an empty set would store thirteen blank items, and these would then hide the
    // built-in set on the next read.
    if (items.empty())
        return;
    std::vector<UserRecord> stored;
    for (size_t i = 0; i < kItemCount; ++i)
        stored.push_back(i < items.size() ? items[i].encodeWithCoder() : NSDefaultAnnotation().encodeWithCoder());
    UserDefaults::SetRecordArray(keyOfModality(index), stored);
}

void NSDefaultAnnotation::writeAllDefaultModalities()
{
    for (int index = 0; index < kModalityCount; ++index)
        writeModality(index);
}

void NSDefaultAnnotation::getAnnotationTagsOfModality(const std::string& modality,
                                                      std::vector<NSDefaultAnnotation>& tags)
{
    for (int index = 0; index < kModalityCount; ++index)
    {
        // The comparison is exact, so "ct" or a code with trailing spaces matches nothing and
        // leaves tags unchanged.
        if (modality == modality_names[index])
        {
            readModality(index, tags);
            return;
        }
    }
}
