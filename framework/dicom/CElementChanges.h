#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomHeader;
class CDicomTag;

// What an edit changed in a data set's top-level elements, one side of it: for each element
// it added, changed or removed, the element as the data set does not hold it now (absent when
// it is absent on that side), packed in one block. The data set holds the other side, so a
// swap of the two takes the edit back, and the next swap makes it again: an edit can be
// undone and redone while only the old values of the elements it touched are kept, never a
// copy of the whole data set nor both sides. Pixel Data and its group length are not edits'
// business and are left out.
//
//     CElementChanges changes;
//     if (changes.Begin(file)) { edit(file); changes.Finish(file); }
//     changes.Swap(file); // the file as before the edit
//     changes.Swap(file); // and as after it
class CElementChanges
{
public:
    CElementChanges() = default;
    ~CElementChanges();
    CElementChanges(const CElementChanges&) = delete;
    CElementChanges& operator=(const CElementChanges&) = delete;

    // Notes the elements as they are before the edit (one packed block, freed by Finish).
    // False when they cannot all be held exactly that way (an element of a derived class, a
    // top-level element with a parent, elements out of tag order) or without memory: the
    // caller keeps whole copies then.
    bool Begin(const CDicomHeader& set);
    // After the edit: keeps the old side of every element that differs and frees the note.
    // False when an element the edit made cannot be held the same way, or without memory
    // (nothing is kept then).
    bool Finish(const CDicomHeader& set);
    // Puts the elements held into the set and keeps those they replace, the pixel module,
    // window and ultrasound regions following them. The set must hold the other side of every
    // element kept (as the edit, or the last swap, left it). False when the set's elements
    // cannot be held or without memory: the set and the changes stay as they were.
    bool Swap(CDicomHeader& set);

    // The changes of first followed by those of second, as one, both holding the side before
    // them: each element as it was before first (or before second, for those only second
    // touched). Null without memory.
    static std::shared_ptr<CElementChanges> Join(const CElementChanges& first, const CElementChanges& second);

    // The elements kept, nested ones included, and the bytes these changes take.
    size_t HeldElements() const;
    size_t HeldBytes() const;
    size_t ChangedCount() const { return m_vChanges.size(); }

private:
    struct Change
    {
        uint32_t nTag;
        // Where the tag's records start in the block, and how many top-level elements of the
        // tag they are (0: the side holds no element of it).
        uint32_t nAt;
        uint32_t nCount;
    };
    std::vector<Change> m_vChanges;
    // The kept elements' records, one tag after another.
    unsigned char* m_pBlock = nullptr;
    size_t m_nBlock = 0;
    // The elements as they were before the edit, while it runs.
    unsigned char* m_pBefore = nullptr;
    // Whether the side kept has a preamble.
    bool m_bPreamble = false;
};
