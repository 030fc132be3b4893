// The Basic Application Level Confidentiality Profile as this system applies it. Where the
// profile leaves a choice between removing and emptying, the attribute is emptied, so that
// attributes a file must hold stay present; between removing and a dummy value, it is
// removed; between emptying and a dummy value, it is emptied.
#include "file/DeidentificationProfile.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace deidentification
{
namespace
{

struct Entry
{
    uint16_t g;
    uint16_t e;
    char act; // X remove, Z empty, D dummy, U new UID
};

// Every attribute of the profile's table with a standard tag (groups 50xx and 60xx below).
constexpr Entry kProfile[] = {
    {0x0000, 0x1000, 'X'}, {0x0000, 0x1001, 'U'}, {0x0002, 0x0003, 'U'}, {0x0004, 0x1511, 'U'}, {0x0008, 0x0014, 'U'},
    {0x0008, 0x0015, 'X'}, {0x0008, 0x0017, 'U'}, {0x0008, 0x0018, 'U'}, {0x0008, 0x0019, 'U'}, {0x0008, 0x0020, 'Z'},
    {0x0008, 0x0021, 'X'}, {0x0008, 0x0022, 'Z'}, {0x0008, 0x0023, 'Z'}, {0x0008, 0x0024, 'X'}, {0x0008, 0x0025, 'X'},
    {0x0008, 0x002A, 'X'}, {0x0008, 0x0030, 'Z'}, {0x0008, 0x0031, 'X'}, {0x0008, 0x0032, 'Z'}, {0x0008, 0x0033, 'Z'},
    {0x0008, 0x0034, 'X'}, {0x0008, 0x0035, 'X'}, {0x0008, 0x0050, 'Z'}, {0x0008, 0x0055, 'X'}, {0x0008, 0x0058, 'U'},
    {0x0008, 0x0080, 'Z'}, {0x0008, 0x0081, 'X'}, {0x0008, 0x0082, 'Z'}, {0x0008, 0x0090, 'Z'}, {0x0008, 0x0092, 'X'},
    {0x0008, 0x0094, 'X'}, {0x0008, 0x0096, 'X'}, {0x0008, 0x009C, 'Z'}, {0x0008, 0x009D, 'X'}, {0x0008, 0x010D, 'U'},
    {0x0008, 0x0201, 'X'}, {0x0008, 0x1010, 'Z'}, {0x0008, 0x1030, 'X'}, {0x0008, 0x103E, 'X'}, {0x0008, 0x1040, 'X'},
    {0x0008, 0x1041, 'X'}, {0x0008, 0x1048, 'X'}, {0x0008, 0x1049, 'X'}, {0x0008, 0x1050, 'X'}, {0x0008, 0x1052, 'X'},
    {0x0008, 0x1060, 'X'}, {0x0008, 0x1062, 'X'}, {0x0008, 0x1070, 'Z'}, {0x0008, 0x1072, 'X'}, {0x0008, 0x1080, 'X'},
    {0x0008, 0x1084, 'X'}, {0x0008, 0x1110, 'Z'}, {0x0008, 0x1111, 'Z'}, {0x0008, 0x1120, 'X'}, {0x0008, 0x1155, 'U'},
    {0x0008, 0x1195, 'U'}, {0x0008, 0x2111, 'X'}, {0x0008, 0x3010, 'U'}, {0x0008, 0x4000, 'X'}, {0x0010, 0x0010, 'Z'},
    {0x0010, 0x0020, 'Z'}, {0x0010, 0x0021, 'X'}, {0x0010, 0x0030, 'Z'}, {0x0010, 0x0032, 'X'}, {0x0010, 0x0040, 'Z'},
    {0x0010, 0x0050, 'X'}, {0x0010, 0x0101, 'X'}, {0x0010, 0x0102, 'X'}, {0x0010, 0x1000, 'X'}, {0x0010, 0x1001, 'X'},
    {0x0010, 0x1002, 'X'}, {0x0010, 0x1005, 'X'}, {0x0010, 0x1010, 'X'}, {0x0010, 0x1020, 'X'}, {0x0010, 0x1030, 'X'},
    {0x0010, 0x1040, 'X'}, {0x0010, 0x1050, 'X'}, {0x0010, 0x1060, 'X'}, {0x0010, 0x1080, 'X'}, {0x0010, 0x1081, 'X'},
    {0x0010, 0x1090, 'X'}, {0x0010, 0x1100, 'X'}, {0x0010, 0x2000, 'X'}, {0x0010, 0x2110, 'X'}, {0x0010, 0x2150, 'X'},
    {0x0010, 0x2152, 'X'}, {0x0010, 0x2154, 'X'}, {0x0010, 0x2160, 'X'}, {0x0010, 0x2180, 'X'}, {0x0010, 0x21A0, 'X'},
    {0x0010, 0x21B0, 'X'}, {0x0010, 0x21C0, 'X'}, {0x0010, 0x21D0, 'X'}, {0x0010, 0x21F0, 'X'}, {0x0010, 0x2203, 'Z'},
    {0x0010, 0x2297, 'X'}, {0x0010, 0x2299, 'X'}, {0x0010, 0x4000, 'X'}, {0x0018, 0x0010, 'Z'}, {0x0018, 0x1000, 'Z'},
    {0x0018, 0x1002, 'U'}, {0x0018, 0x1004, 'X'}, {0x0018, 0x1005, 'X'}, {0x0018, 0x1007, 'X'}, {0x0018, 0x1008, 'X'},
    {0x0018, 0x1012, 'X'}, {0x0018, 0x1030, 'X'}, {0x0018, 0x11BB, 'D'}, {0x0018, 0x1200, 'X'}, {0x0018, 0x1400, 'X'},
    {0x0018, 0x4000, 'X'}, {0x0018, 0x700A, 'X'}, {0x0018, 0x700C, 'X'}, {0x0018, 0x9424, 'X'}, {0x0018, 0x9517, 'X'},
    {0x0018, 0xA003, 'X'}, {0x0020, 0x000D, 'U'}, {0x0020, 0x000E, 'U'}, {0x0020, 0x0010, 'Z'}, {0x0020, 0x0052, 'U'},
    {0x0020, 0x0200, 'U'}, {0x0020, 0x3401, 'X'}, {0x0020, 0x3406, 'X'}, {0x0020, 0x4000, 'X'}, {0x0020, 0x9158, 'X'},
    {0x0020, 0x9161, 'U'}, {0x0020, 0x9164, 'U'}, {0x0028, 0x1199, 'U'}, {0x0028, 0x1214, 'U'}, {0x0028, 0x4000, 'X'},
    {0x0032, 0x0012, 'X'}, {0x0032, 0x1020, 'X'}, {0x0032, 0x1021, 'X'}, {0x0032, 0x1030, 'X'}, {0x0032, 0x1032, 'X'},
    {0x0032, 0x1033, 'X'}, {0x0032, 0x1060, 'Z'}, {0x0032, 0x1070, 'X'}, {0x0032, 0x4000, 'X'}, {0x0038, 0x0004, 'X'},
    {0x0038, 0x0010, 'X'}, {0x0038, 0x0011, 'X'}, {0x0038, 0x001E, 'X'}, {0x0038, 0x0020, 'X'}, {0x0038, 0x0021, 'X'},
    {0x0038, 0x0040, 'X'}, {0x0038, 0x0050, 'X'}, {0x0038, 0x0060, 'X'}, {0x0038, 0x0061, 'X'}, {0x0038, 0x0062, 'X'},
    {0x0038, 0x0300, 'X'}, {0x0038, 0x0400, 'X'}, {0x0038, 0x0500, 'X'}, {0x0038, 0x4000, 'X'}, {0x0040, 0x0001, 'X'},
    {0x0040, 0x0002, 'X'}, {0x0040, 0x0003, 'X'}, {0x0040, 0x0004, 'X'}, {0x0040, 0x0005, 'X'}, {0x0040, 0x0006, 'X'},
    {0x0040, 0x0007, 'X'}, {0x0040, 0x000B, 'X'}, {0x0040, 0x0010, 'X'}, {0x0040, 0x0011, 'X'}, {0x0040, 0x0012, 'X'},
    {0x0040, 0x0241, 'X'}, {0x0040, 0x0242, 'X'}, {0x0040, 0x0243, 'X'}, {0x0040, 0x0244, 'X'}, {0x0040, 0x0245, 'X'},
    {0x0040, 0x0250, 'X'}, {0x0040, 0x0251, 'X'}, {0x0040, 0x0253, 'X'}, {0x0040, 0x0254, 'X'}, {0x0040, 0x0275, 'X'},
    {0x0040, 0x0280, 'X'}, {0x0040, 0x0555, 'X'}, {0x0040, 0x1001, 'X'}, {0x0040, 0x1004, 'X'}, {0x0040, 0x1005, 'X'},
    {0x0040, 0x1010, 'X'}, {0x0040, 0x1011, 'X'}, {0x0040, 0x1101, 'D'}, {0x0040, 0x1102, 'X'}, {0x0040, 0x1103, 'X'},
    {0x0040, 0x1400, 'X'}, {0x0040, 0x2001, 'X'}, {0x0040, 0x2008, 'X'}, {0x0040, 0x2009, 'X'}, {0x0040, 0x2010, 'X'},
    {0x0040, 0x2016, 'Z'}, {0x0040, 0x2017, 'Z'}, {0x0040, 0x2400, 'X'}, {0x0040, 0x3001, 'X'}, {0x0040, 0x4011, 'X'},
    {0x0040, 0x4023, 'U'}, {0x0040, 0x4025, 'X'}, {0x0040, 0x4027, 'X'}, {0x0040, 0x4028, 'X'}, {0x0040, 0x4030, 'X'},
    {0x0040, 0x4034, 'X'}, {0x0040, 0x4035, 'X'}, {0x0040, 0x4036, 'X'}, {0x0040, 0x4037, 'X'}, {0x0040, 0x4050, 'X'},
    {0x0040, 0x4051, 'X'}, {0x0040, 0xA027, 'X'}, {0x0040, 0xA073, 'D'}, {0x0040, 0xA075, 'D'}, {0x0040, 0xA078, 'X'},
    {0x0040, 0xA07A, 'X'}, {0x0040, 0xA07C, 'X'}, {0x0040, 0xA088, 'Z'}, {0x0040, 0xA123, 'D'}, {0x0040, 0xA124, 'U'},
    {0x0040, 0xA353, 'X'}, {0x0040, 0xA730, 'X'}, {0x0040, 0xDB0C, 'U'}, {0x0040, 0xDB0D, 'U'}, {0x0044, 0x000B, 'X'},
    {0x0044, 0x0104, 'D'}, {0x0044, 0x0105, 'X'}, {0x0050, 0x001B, 'X'}, {0x0050, 0x0020, 'X'}, {0x0050, 0x0021, 'X'},
    {0x0064, 0x0003, 'U'}, {0x0070, 0x0001, 'D'}, {0x0070, 0x0084, 'Z'}, {0x0070, 0x0086, 'X'}, {0x0070, 0x031A, 'U'},
    {0x0088, 0x0140, 'U'}, {0x0088, 0x0200, 'X'}, {0x0088, 0x0904, 'X'}, {0x0088, 0x0906, 'X'}, {0x0088, 0x0910, 'X'},
    {0x0088, 0x0912, 'X'}, {0x2030, 0x0020, 'X'}, {0x300A, 0x0013, 'U'}, {0x300E, 0x0008, 'Z'}, {0x3006, 0x0024, 'U'},
    {0x3006, 0x00C2, 'U'}, {0x3008, 0x0054, 'X'}, {0x0400, 0x0100, 'X'}, {0x0400, 0x0402, 'X'}, {0x0400, 0x0403, 'X'},
    {0x0400, 0x0404, 'X'}, {0x0400, 0x0550, 'X'}, {0x0400, 0x0561, 'X'}, {0x0400, 0x0562, 'D'}, {0x4000, 0x0010, 'X'},
    {0x4000, 0x4000, 'X'}, {0x4008, 0x0042, 'X'}, {0x4008, 0x0102, 'X'}, {0x4008, 0x010A, 'X'}, {0x4008, 0x010B, 'X'},
    {0x4008, 0x010C, 'X'}, {0x4008, 0x0111, 'X'}, {0x4008, 0x0114, 'X'}, {0x4008, 0x0115, 'X'}, {0x4008, 0x0118, 'X'},
    {0x4008, 0x0119, 'X'}, {0x4008, 0x011A, 'X'}, {0x4008, 0x0202, 'X'}, {0x4008, 0x0300, 'X'}, {0x4008, 0x4000, 'X'},
    {0xFFFA, 0xFFFA, 'X'}, {0xFFFC, 0xFFFC, 'X'}};

std::mutex g_runMutex;
std::map<std::string, std::string> g_uids;

std::string Trimmed(const CDicomTag& tag)
{
    if (tag.GetData() == nullptr)
        return {};
    std::string s(reinterpret_cast<const char*>(tag.GetData()), tag.GetDataSize());
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void SetText(CDicomTag& tag, const std::string& text)
{
    if (text.empty())
    {
        tag.SetData(0, 0, nullptr);
        return;
    }
    tag.SetData(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
    tag.ValidateTag(nullptr);
}

bool IsSequence(const CDicomTag& tag)
{
    return tag.GetVR() == "SQ" || tag.GetSQTagCount() != 0;
}

// Every value of a UID element replaced; standard UIDs (SOP classes, syntaxes) stay.
std::string ReplaceUIDs(const std::string& value)
{
    std::string out;
    size_t start = 0;
    while (true)
    {
        const size_t end = value.find('\\', start);
        std::string one = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\0'))
            one.pop_back();
        if (!out.empty() || start != 0)
            out += '\\';
        out += one.empty() || one.rfind("1.2.840.10008.", 0) == 0 ? one : ReplacementUID(one);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

std::string DummyFor(const CStringA& vr)
{
    if (vr == "DA")
        return "19000101";
    if (vr == "TM")
        return "000000";
    if (vr == "DT")
        return "19000101000000";
    if (vr == "AS")
        return "000Y";
    if (vr == "DS" || vr == "IS")
        return "0";
    if (vr == "PN" || vr == "LO" || vr == "SH" || vr == "CS" || vr == "LT" || vr == "ST" || vr == "UT" || vr == "UC" ||
        vr == "AE")
        return "ANONYMOUS";
    return {};
}

void CleanList(std::vector<CDicomTag*>& list, bool bRemovePrivate, std::vector<std::pair<uint16_t, uint16_t>>* lpGone);

// Applies the action of one attribute; false when it is to be removed.
bool CleanTag(CDicomTag& tag, bool bRemovePrivate)
{
    const uint16_t g = tag.GetGroup(), e = tag.GetElement();
    if (g == 0xFFFE)
        return true;
    if ((g & 1) != 0 && bRemovePrivate)
        return false;
    const Action action = ActionFor(g, e);
    if (action == Action::Remove)
        return false;
    if (action == Action::Empty)
    {
        tag.RemoveAllSequences();
        tag.SetData(0, 0, nullptr);
        return true;
    }
    if (action == Action::Replace && !IsSequence(tag))
    {
        SetText(tag, ReplaceUIDs(Trimmed(tag)));
        return true;
    }
    if (action == Action::Dummy && !IsSequence(tag))
    {
        SetText(tag, tag.GetVR() == "UI" ? ReplaceUIDs(Trimmed(tag)) : DummyFor(tag.GetVR()));
        return true;
    }
    // Kept (or a dummy sequence): its items are cleaned in turn.
    if (std::vector<CDicomTag*>* items = tag.GetSQSubTag())
        for (CDicomTag* lpItem : *items)
            if (lpItem != nullptr && lpItem->GetSQSubTag() != nullptr)
                CleanList(*lpItem->GetSQSubTag(), bRemovePrivate, nullptr);
    return true;
}

// Cleans the attributes of a list; removed ones are deleted in place, or, for the top level
// (lpGone given), left to the caller.
void CleanList(std::vector<CDicomTag*>& list, bool bRemovePrivate, std::vector<std::pair<uint16_t, uint16_t>>* lpGone)
{
    for (size_t i = 0; i < list.size();)
    {
        CDicomTag* lpTag = list[i];
        if (lpTag == nullptr || CleanTag(*lpTag, bRemovePrivate))
        {
            i++;
            continue;
        }
        if (lpGone != nullptr)
        {
            lpGone->emplace_back(lpTag->GetGroup(), lpTag->GetElement());
            i++;
            continue;
        }
        delete lpTag;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace

Action ActionFor(uint16_t nGroup, uint16_t nElement)
{
    // Curves, and overlay data and comments, of every repeating group.
    if ((nGroup & 0xFF00) == 0x5000 && (nGroup & 1) == 0)
        return Action::Remove;
    if ((nGroup & 0xFF00) == 0x6000 && (nGroup & 1) == 0 && (nElement == 0x3000 || nElement == 0x4000))
        return Action::Remove;
    for (const Entry& entry : kProfile)
        if (entry.g == nGroup && entry.e == nElement)
            return entry.act == 'X'   ? Action::Remove
                   : entry.act == 'Z' ? Action::Empty
                   : entry.act == 'D' ? Action::Dummy
                                      : Action::Replace;
    return Action::Keep;
}

void BeginRun()
{
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_uids.clear();
}

std::string ReplacementUID(const std::string& strUID)
{
    std::lock_guard<std::mutex> lock(g_runMutex);
    auto it = g_uids.find(strUID);
    if (it != g_uids.end())
        return it->second;
    char szUID[80] = {0};
    CDicom::GenerateUniqueIdentifier(szUID, CDicom::m_strSOPInstanceUIDRoot);
    return g_uids[strUID] = szUID;
}

void Apply(CDicomFile& file, bool bRemovePrivate)
{
    std::vector<std::pair<uint16_t, uint16_t>> gone;
    CleanList(file, bRemovePrivate, &gone);
    for (const auto& [g, e] : gone)
        file.RemoveTag(g, e);
    CDicomTag removed(0x0012, 0x0062, "YES");
    file.ValidateTag(&removed);
    file.AddTag(&removed);
    CDicomTag method(0x0012, 0x0063, "Basic Application Confidentiality Profile");
    file.ValidateTag(&method);
    file.AddTag(&method);
}

} // namespace deidentification
