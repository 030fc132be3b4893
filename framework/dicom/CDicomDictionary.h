#pragma once

#include "core/CStringA.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The data dictionary: VR and description of every tag the toolkit knows. Built from the
// built-in registry table and optionally extended by an external dictionary text file.
class CDicomDictionary
{
public:
    class CDictionaryData
    {
    public:
        unsigned short group;
        unsigned short element;
        char description[128];
        char vrs[3][3]; // vrs[0] is the VR the toolkit uses; the others are alternatives
    };

    CDicomDictionary();
    virtual ~CDicomDictionary();

    CDicomDictionary(const CDicomDictionary&) = delete;
    CDicomDictionary& operator=(const CDicomDictionary&) = delete;

    // Rebuilds the dictionary from the built-in table, then adds the entries of the
    // external file at path (when not null). False when the file cannot be read or holds no
    // entry; the built-in entries are in force then. Safe while other threads look up tags.
    bool InitializeDictionary(const char* path);

    CStringA GetVR(unsigned short group, unsigned short element) const;
    // The tag's VR code, or null when the tag has none; valid until this thread's next lookup.
    const char* FindVR(unsigned short group, unsigned short element) const;
    CStringA GetDescription(unsigned short group, unsigned short element) const;
    // Copies the tag's record into record; false when the tag has none.
    bool GetRecord(unsigned short group, unsigned short element, CDictionaryData& record) const;

    // Adds a record for a tag that has none; an existing record is left untouched.
    void SetRecord(unsigned short group, unsigned short element, CStringA vr, CStringA description);

    // The built-in records only (what the dictionary browser lists).
    uint64_t GetDictionaryDataCount() const;
    const CDictionaryData* GetDictionaryData(unsigned long index) const;

private:
    using CDictionaryMap = std::map<uint32_t, CDictionaryData>;
    // A map with a hash index of its records by tag number, for look-ups that touch one slot.
    struct CIndexedMap;

    static CDictionaryMap BuildBuiltinMap();
    static bool ReadExternalFile(const char* path, CDictionaryMap& map);
    bool FindRecord(unsigned short group, unsigned short element, CDictionaryData& record) const;
    // The tag's record in the map this thread last took, or null; valid until the thread's next
    // lookup.
    const CDictionaryData* FindEntry(unsigned short group, unsigned short element) const;
    // The map this thread uses, renewed when the dictionary changed; null before the first.
    const CIndexedMap* ThreadMap() const;
    // Indexes the map, swaps it in (under m_mutexUpdate) and gives it a generation of its own.
    void Publish(CDictionaryMap map);

    // Readers take a reference to the current map; a reload builds a new one aside and
    // swaps it in, so a lookup never sees a half-built table.
    std::atomic<std::shared_ptr<const CIndexedMap>> m_pMap;
    // Numbered anew (unique in the process) each time a map is swapped in, 0 before the first:
    // a lookup reads only this counter and keeps using its thread's map while it is unchanged,
    // so that threads parsing at once do not fight over the shared pointer's count.
    std::atomic<uint64_t> m_nGeneration{0};
    std::mutex m_mutexUpdate; // serialises reloads and SetRecord
    uint64_t m_nDictionaryDataCount;
    const CDictionaryData* m_pDictionaryData;
};

extern CDicomDictionary g_clDicomDictionary;
