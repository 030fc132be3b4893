#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomHeader;
class CDicomTag;

// What an edit changed in a data set's top-level elements: for each element it added, changed
// or removed, the element before and after the edit (absent on one side when it was added or
// removed), both kept packed in one block. Applying one side puts those elements back exactly
// as they were on that side, so an edit can be taken back and made again while only the
// elements it touched are kept, never a copy of the whole data set. Pixel Data and its group
// length are not edits' business and are left out.
//
//     CElementChanges changes;
//     if (changes.Begin(file)) { edit(file); changes.Finish(file); }
class CElementChanges
{
public:
    CElementChanges() = default;
    ~CElementChanges();
    CElementChanges(const CElementChanges&) = delete;
    CElementChanges& operator=(const CElementChanges&) = delete;

    // Notes the elements as they are before the edit (one packed block). False when they
    // cannot all be held exactly that way (an element of a derived class, a top-level element
    // with a parent, elements out of tag order) or without memory: the caller keeps whole
    // copies then.
    bool Begin(CDicomHeader& set);
    // After the edit: keeps the two sides of every element that differs and frees the note.
    // False without memory (nothing is kept then).
    bool Finish(CDicomHeader& set);
    // Puts the elements of one side into the set (the side after the edit, or before it),
    // the pixel module, window and ultrasound regions following them. The set must be as the
    // other side left it.
    void Apply(CDicomHeader& set, bool bAfter) const;

    // The changes of first followed by those of second, as one: each element before first and
    // after second. Null without memory.
    static std::shared_ptr<const CElementChanges> Join(const CElementChanges& first, const CElementChanges& second);

    // The elements kept, nested ones included, and the bytes they take.
    size_t HeldElements() const;
    size_t HeldBytes() const { return m_nBlock; }
    size_t ChangedCount() const { return m_vChanges.size(); }

private:
    static constexpr size_t kAbsent = SIZE_MAX;
    struct Change
    {
        uint32_t nTag;
        // Where the element's records start in the block on each side (kAbsent: no element).
        size_t nBefore;
        size_t nAfter;
    };
    std::vector<Change> m_vChanges;
    // The changed elements' records, both sides, one after another.
    unsigned char* m_pBlock = nullptr;
    size_t m_nBlock = 0;
    // The elements as they were before the edit, while it runs.
    unsigned char* m_pBefore = nullptr;
    bool m_bPreambleBefore = false;
    bool m_bPreambleAfter = false;
};
