#pragma once

// Corner texts per modality: twelve modalities with 13 slots each, a slot being an element
// tag between a prefix and a suffix. Slots 0-2 are drawn top right, 3-7 bottom left and 8-12
// bottom right. Saved sets are read from "Default Annotations For Modality <code>" in the
// settings; until the user saves one, a modality uses the set compiled in below.

#include "UserDefaults.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class NSDefaultAnnotation
{
public:
    enum
    {
        kModalityCount = 12,
        kItemCount = 13
    };

    std::string strPrefix;
    int64_t nGroup = 0; // 0 with element 0: a fixed text (the suffix) or an empty position
    int64_t nElement = 0;
    std::string strSuffix;

    bool operator==(const NSDefaultAnnotation& other) const = default;

    // Keyed archive: "Prefix", "Group", "Element", "Suffix". A field missing or of another type
    // decodes as 0 or the empty text.
    UserRecord encodeWithCoder() const;
    static NSDefaultAnnotation initWithCoder(const UserRecord& record);

    // Every modality in turn: the stored set, or the built-in one when none is stored.
    static void readAllDefaultModalities();
    // Reads the set of the index into g_arDefaultAnnotation: a stored set replaces it (tags is
    // then unused), otherwise the built-in items are appended to tags.
    static void readModality(int64_t index, std::vector<NSDefaultAnnotation>& tags);
    // Appends the thirteen built-in items of the index; nothing for an index above 11.
    static void loadDefaultsOfModality(int64_t index, std::vector<NSDefaultAnnotation>& tags);
    // Stores the set of the index; nothing for an unknown index or a set not loaded.
    static void writeModality(int64_t index);
    static void writeAllDefaultModalities();
    // readModality for a modality code; an unknown code does nothing.
    static void getAnnotationTagsOfModality(const std::string& modality, std::vector<NSDefaultAnnotation>& tags);

    // The user-default key of a modality index ("" for an unknown index).
    static std::string keyOfModality(int64_t index);
};

extern "C"
{
    // "CT", "MR", "US", "NM", "CR", "DX", "MG", "OT", "RF", "DR", "SC", "XA".
    extern const char* const modality_names[NSDefaultAnnotation::kModalityCount];
    // Code to index. Looking up an unknown code with operator[] enters it with index 0, so
    // every other modality uses the CT set.
    extern std::map<std::string, int> modality_map;
    // One set per modality index; empty until the first read.
    extern std::vector<std::vector<NSDefaultAnnotation>> g_arDefaultAnnotation;
}
