#pragma once

// The value bytes of one element with its 16-bit or 32-bit length, and the checks that
// bring a value to the even length its VR asks for.
class CTagData
{
public:
    CTagData();
    CTagData(const CTagData&) = delete;
    virtual ~CTagData();

    CTagData& operator=(const CTagData& src);

    void Clear();
    void InitValues();
    // Takes ownership of pData (a malloc block or null).
    void Set(unsigned short nShortSize, unsigned int nLongSize, unsigned char* pData);
    void Update(const void* pSource, unsigned int nLength);
    bool InsertAdditionalData(const unsigned char* pSource, unsigned int nLength);

    unsigned int GetDataSize() const { return m_nLongSize != 0 ? m_nLongSize : m_nShortSize; }
    unsigned char* GetData() const { return m_pData; }
    unsigned short GetShortSize() const { return m_nShortSize; }
    void SetShortSize(unsigned short nSize) { m_nShortSize = nSize; }
    unsigned int GetLongSize() const { return m_nLongSize; }
    void SetLongSize(unsigned int nSize) { m_nLongSize = nSize; }

    void ValidateAETag(char chPad);
    void ValidateASTag();
    void ValidateATTag();
    void ValidateCSTag(char chPad);
    void ValidateDATag();
    void ValidateDSTag(char chPad);
    void ValidateDTTag(char chPad);
    void ValidateISTag(char chPad);
    void ValidateLOTag(char chPad);
    void ValidateLTTag(char chPad);
    void ValidateOBTag(char chPad);
    void ValidateOWTag(char chPad);
    void ValidateUNTag();
    void ValidateUNTag(char chPad);
    void ValidateSQTag();
    void ValidatePNTag(char chPad);
    void ValidateSHTag(char chPad);
    void ValidateSTTag(char chPad);
    void ValidateTMTag(char chPad);
    void ValidateUITag(char chPad);
    void ValidateUCTag(char chPad);
    void ValidateURTag(char chPad);
    void ValidateUTTag(char chPad);

private:
    void PadToEvenLength(char chPad);
    void GrowTo(unsigned int nNewSize, char chPad);
    void SetSize(unsigned int nSize);
    void MoveToLongSize();

    unsigned short m_nShortSize = 0;
    unsigned int m_nLongSize = 0;
    unsigned char* m_pData = nullptr;
};
