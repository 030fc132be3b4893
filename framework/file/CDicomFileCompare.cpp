// Whether two files, or two elements, are the same: tag, VR, lengths, value bytes, nested
// elements and pixel frames.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include <cstring>

namespace
{

// Equality of n bytes where either pointer may be null; callers make sure first that n holds for
// both sides.
bool SameBytes(const unsigned char* a, const unsigned char* b, uint64_t n)
{
    // Tested before the pointers, so an empty value matches another even if only one side has a
    // buffer.
    if (n == 0)
        return true;
    // At least one pointer is null here, so this is true only when both are.
    if (a == nullptr || b == nullptr)
        return a == b;
    return memcmp(a, b, n) == 0;
}

// The frames a Pixel Data element holds apart from its value.
bool SameFrames(const CDicomTag& a, const CDicomTag& b)
{
    // An element of another class casts to null and counts as zero frames, so two ordinary
    // elements pass.
    const auto* pa = dynamic_cast<const CDicomTag7FE0*>(&a);
    const auto* pb = dynamic_cast<const CDicomTag7FE0*>(&b);
    const unsigned long na = pa ? pa->GetFrameCount() : 0, nb = pb ? pb->GetFrameCount() : 0;
    if (na != nb)
        return false;
    // Equal counts above zero mean both casts succeeded, so neither pointer is null in the loop.
    for (unsigned long i = 0; i < na; i++)
        if (pa->GetFrameSize(i) != pb->GetFrameSize(i) ||
            !SameBytes(pa->GetFrame(i), pb->GetFrame(i), pa->GetFrameSize(i)))
            return false;
    return true;
}

} // namespace

bool CDicomFile::CompareFiles(CStringA strFirst, CStringA strSecond)
{
    FILE* fa = fopen(static_cast<const char*>(strFirst), "rb");
    FILE* fb = fopen(static_cast<const char*>(strSecond), "rb");
    // The comparison needs both files open; its result is held so that whichever file did open is
    // still closed.
    bool bEqual = fa != nullptr && fb != nullptr && CompareFiles(fa, fb);
    if (fa != nullptr)
        fclose(fa);
    if (fb != nullptr)
        fclose(fb);
    return bEqual;
}

// False also means a stream was null or could not be read, not just that the contents differ.
bool CDicomFile::CompareFiles(FILE* fpFirst, FILE* fpSecond)
{
    if (fpFirst == nullptr || fpSecond == nullptr)
        return false;
    // Whole files in memory, so that every value, pixel data included, is compared.
    CDicomHeader a, b;
    if (!a.ReadFile(fpFirst, true) || !b.ReadFile(fpSecond, true) || a.size() != b.size())
        return false;
    // Elements are paired by position, so the same elements in another order do not match.
    for (unsigned long i = 0; i < a.size(); i++)
    {
        CDicomTag* ta = a.GetTag(i);
        CDicomTag* tb = b.GetTag(i);
        if (ta == nullptr || tb == nullptr || !CompareTags(*ta, *tb))
            return false;
    }
    return true;
}

// Stricter than IsEqualTags: the length fields count too, so a sequence of undefined length
// (0xFFFFFFFF) differs from one with the same items and an explicit length.
bool CDicomFile::CompareTags(CDicomTag& a, CDicomTag& b)
{
    if (a.GetGroup() != b.GetGroup() || a.GetElement() != b.GetElement() || a.GetVR() != b.GetVR() ||
        a.GetShortSize() != b.GetShortSize() || a.GetLongSize() != b.GetLongSize() ||
        a.GetDataSize() != b.GetDataSize() || !SameBytes(a.GetData(), b.GetData(), a.GetDataSize()) ||
        !SameFrames(a, b) || a.GetSQTagCount() != b.GetSQTagCount())
        return false;
    for (unsigned long i = 0; i < a.GetSQTagCount(); i++)
    {
        CDicomTag* na = a.GetSQTag(i);
        CDicomTag* nb = b.GetSQTag(i);
        if (na == nullptr || nb == nullptr || !CompareTags(*na, *nb))
            return false;
    }
    return true;
}

// Two null elements are not equal. The recursion relies on this check for null nested elements.
bool CDicomFile::IsEqualTags(CDicomFile* lpFirstFile, CDicomTag* lpFirst, CDicomFile* lpSecondFile, CDicomTag* lpSecond)
{
    if (lpFirstFile == nullptr || lpFirst == nullptr || lpSecondFile == nullptr || lpSecond == nullptr)
        return false;
    CDicomTag& a = *lpFirst;
    CDicomTag& b = *lpSecond;
    if (a.GetGroup() != b.GetGroup() || a.GetElement() != b.GetElement() || a.GetVR() != b.GetVR() ||
        a.GetDataSize() != b.GetDataSize() || a.GetSQTagCount() != b.GetSQTagCount())
        return false;
    for (unsigned long i = 0; i < a.GetSQTagCount(); i++)
        if (!IsEqualTags(lpFirstFile, a.GetSQTag(i), lpSecondFile, b.GetSQTag(i)))
            return false;
    // Values, and the frames a Pixel Data element keeps apart from its value.
    return SameBytes(a.GetData(), b.GetData(), a.GetDataSize()) && SameFrames(a, b);
}
