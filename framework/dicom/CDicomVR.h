#pragma once

#include "core/CStringA.h"

// The value representation of one element: the declared VR and, for elements that
// arrive without one, a VR guessed from the value bytes.
class CDicomVR
{
public:
    CDicomVR() = default;
    CDicomVR(const CDicomVR& src) = default;
    CDicomVR& operator=(const CDicomVR& src) = default;
    // Nothing derives from it: every element holds one, and its members free themselves.
    ~CDicomVR() = default;

    // The VR as a string; a known code is shared, not allocated.
    static CStringA Code(const char* szVR);
    // The shared string of the code of the two capitals a and b; null for no known code.
    static const CStringA* CodeOf(char a, char b);

    void SetVR(CStringA strVR);
    void SetVR(const char* szVR);
    // The declared VR, or the guessed one when none was declared.
    const CStringA& GetVR() const { return m_strVR.IsEmpty() ? m_strPossibleVR : m_strVR; }
    void SetPossibleVR(CStringA strVR);
    CStringA GetPossibleVR(const unsigned char* pValue, unsigned int nLength, bool bLongLength);
    bool FindPossibleVR(const unsigned char* pValue, unsigned int nLength, bool bLongLength);
    int GetIntegerValue(const unsigned char* pValue, unsigned int nSize) const;

    bool IsEqual(CStringA strVR) const;
    bool IsValidVR() const;
    static bool IsValidVR(const CStringA& strVR);
    void Clear();

    // Whether either VR holds a block of its own (a code is shared).
    bool OwnsBlock() const { return m_strVR.OwnsBlock() || m_strPossibleVR.OwnsBlock(); }
    // strCode: one of Code's shared strings.
    void SetCode(const CStringA& strCode) { m_strVR = strCode; }

    // The declared VR only; the possible VR never answers these.
    const CStringA& GetDeclaredVR() const { return m_strVR; }

    // VRs whose explicit-VR encoding carries two reserved bytes and a 32-bit length
    // (the empty VR counts among them). Compared as given.
    static bool IsLongLengthVR(const CStringA& strVR);

    bool IsAlphaNumeric() const;
    bool IsBinary() const;
    bool IsSequence() const;
    bool IsDecimalString() const;
    bool IsDecimalNumber() const;
    bool IsFloatNumber() const;
    bool IsDoubleNumber() const;
    bool IsShortString() const;
    bool IsIntegerString() const;
    bool IsLongString() const;
    bool IsIntegerNumber() const;
    bool IsShortNumber() const;
    bool IsLongNumber() const;
    bool IsSignedNumber() const;
    bool IsNumber() const;
    bool IsAttributeTag() const;
    bool IsDateTag() const;
    bool IsTimeTag() const;
    bool IsPersonNameTag() const;

    static bool IsAlphaNumeric(const CStringA& strVR);
    static bool IsBinary(const CStringA& strVR);
    static bool IsSequence(const CStringA& strVR);
    static bool IsDecimalString(const CStringA& strVR);
    static bool IsDecimalNumber(const CStringA& strVR);
    static bool IsFloatNumber(const CStringA& strVR);
    static bool IsDoubleNumber(const CStringA& strVR);
    static bool IsShortString(const CStringA& strVR);
    static bool IsIntegerString(const CStringA& strVR);
    static bool IsLongString(const CStringA& strVR);
    static bool IsIntegerNumber(const CStringA& strVR);
    static bool IsShortNumber(const CStringA& strVR);
    static bool IsLongNumber(const CStringA& strVR);
    static bool IsSignedNumber(const CStringA& strVR);
    static bool IsNumber(const CStringA& strVR);
    static bool IsAttributeTag(const CStringA& strVR);
    static bool IsDateTag(const CStringA& strVR);
    static bool IsTimeTag(const CStringA& strVR);
    static bool IsPersonNameTag(const CStringA& strVR);

private:
    friend class CPackedElements;

    CStringA m_strVR;
    CStringA m_strPossibleVR;
};
