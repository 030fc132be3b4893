// The Basic Application Level Confidentiality Profile as this system applies it. The table
// holds the profile's own action code for each attribute; Resolve settles the codes that
// leave a choice: between removing and emptying, the attribute is emptied, so that
// attributes a file must hold stay present; between removing and a dummy value, it is
// removed; between emptying and a dummy value, it is emptied. Sequences whose code allows
// keeping them with their instance UIDs replaced are kept that way, so references between
// the files of a run still resolve.
#include "file/DeidentificationProfile.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace deidentification
{
namespace
{

// The profile's codes: X remove, Z empty, D dummy, U new UID, and the choices between them
// (XZ is "X/Z", XZU is "X/Z/U*").
enum Code : uint8_t
{
    X,
    Z,
    D,
    U,
    XZ,
    XD,
    ZD,
    XZD,
    XZU,
};

struct Entry
{
    uint16_t g;
    uint16_t e;
    Code code;
};

// Every attribute of the profile's table with a standard tag, in tag order. Curves, overlay
// data and overlay comments of the repeating groups, and private attributes, are handled in
// ActionFor.
constexpr Entry kProfile[] = {
    {0x0000, 0x1000, X},   {0x0000, 0x1001, U},   {0x0002, 0x0003, U},   {0x0004, 0x1511, U},   {0x0008, 0x0012, XD},
    {0x0008, 0x0013, XZD}, {0x0008, 0x0014, U},   {0x0008, 0x0015, X},   {0x0008, 0x0017, U},   {0x0008, 0x0018, U},
    {0x0008, 0x0019, U},   {0x0008, 0x0020, Z},   {0x0008, 0x0021, XD},  {0x0008, 0x0022, XZ},  {0x0008, 0x0023, ZD},
    {0x0008, 0x0024, X},   {0x0008, 0x0025, X},   {0x0008, 0x002A, XZD}, {0x0008, 0x0030, Z},   {0x0008, 0x0031, XD},
    {0x0008, 0x0032, XZ},  {0x0008, 0x0033, ZD},  {0x0008, 0x0034, X},   {0x0008, 0x0035, X},   {0x0008, 0x0050, Z},
    {0x0008, 0x0054, X},   {0x0008, 0x0055, X},   {0x0008, 0x0058, U},   {0x0008, 0x0080, XZD}, {0x0008, 0x0081, X},
    {0x0008, 0x0082, XZD}, {0x0008, 0x0090, Z},   {0x0008, 0x0092, X},   {0x0008, 0x0094, X},   {0x0008, 0x0096, X},
    {0x0008, 0x009C, Z},   {0x0008, 0x009D, X},   {0x0008, 0x0106, D},   {0x0008, 0x0107, D},   {0x0008, 0x0201, X},
    {0x0008, 0x1000, X},   {0x0008, 0x1010, XZD}, {0x0008, 0x1030, X},   {0x0008, 0x103E, X},   {0x0008, 0x1040, X},
    {0x0008, 0x1041, X},   {0x0008, 0x1048, X},   {0x0008, 0x1049, X},   {0x0008, 0x1050, X},   {0x0008, 0x1052, X},
    {0x0008, 0x1060, X},   {0x0008, 0x1062, X},   {0x0008, 0x1070, XZD}, {0x0008, 0x1072, XD},  {0x0008, 0x1080, X},
    {0x0008, 0x1084, X},   {0x0008, 0x1088, X},   {0x0008, 0x1110, XZ},  {0x0008, 0x1111, XZD}, {0x0008, 0x1120, X},
    {0x0008, 0x1140, XZU}, {0x0008, 0x1155, U},   {0x0008, 0x1195, U},   {0x0008, 0x1301, X},   {0x0008, 0x1302, X},
    {0x0008, 0x1303, X},   {0x0008, 0x1304, X},   {0x0008, 0x2111, X},   {0x0008, 0x2112, XZU}, {0x0008, 0x3010, U},
    {0x0008, 0x4000, X},   {0x0010, 0x0010, Z},   {0x0010, 0x0011, X},   {0x0010, 0x0012, X},   {0x0010, 0x0013, X},
    {0x0010, 0x0014, X},   {0x0010, 0x0015, X},   {0x0010, 0x0016, X},   {0x0010, 0x0020, ZD},  {0x0010, 0x0021, X},
    {0x0010, 0x0030, Z},   {0x0010, 0x0032, X},   {0x0010, 0x0040, Z},   {0x0010, 0x0041, X},   {0x0010, 0x0042, X},
    {0x0010, 0x0043, X},   {0x0010, 0x0044, X},   {0x0010, 0x0045, X},   {0x0010, 0x0046, X},   {0x0010, 0x0047, X},
    {0x0010, 0x0050, X},   {0x0010, 0x0101, X},   {0x0010, 0x0102, X},   {0x0010, 0x1000, X},   {0x0010, 0x1001, X},
    {0x0010, 0x1002, X},   {0x0010, 0x1005, X},   {0x0010, 0x1010, X},   {0x0010, 0x1020, X},   {0x0010, 0x1030, X},
    {0x0010, 0x1040, X},   {0x0010, 0x1050, X},   {0x0010, 0x1060, X},   {0x0010, 0x1080, X},   {0x0010, 0x1081, X},
    {0x0010, 0x1090, X},   {0x0010, 0x1100, X},   {0x0010, 0x2000, X},   {0x0010, 0x2110, X},   {0x0010, 0x2150, X},
    {0x0010, 0x2152, X},   {0x0010, 0x2154, X},   {0x0010, 0x2155, X},   {0x0010, 0x2160, X},   {0x0010, 0x2161, X},
    {0x0010, 0x2162, X},   {0x0010, 0x2180, X},   {0x0010, 0x21A0, X},   {0x0010, 0x21B0, X},   {0x0010, 0x21C0, X},
    {0x0010, 0x21D0, X},   {0x0010, 0x21F0, X},   {0x0010, 0x2203, XZ},  {0x0010, 0x2297, X},   {0x0010, 0x2299, X},
    {0x0010, 0x4000, X},   {0x0012, 0x0010, D},   {0x0012, 0x0020, D},   {0x0012, 0x0021, Z},   {0x0012, 0x0022, X},
    {0x0012, 0x0023, X},   {0x0012, 0x0030, Z},   {0x0012, 0x0031, Z},   {0x0012, 0x0032, X},   {0x0012, 0x0040, D},
    {0x0012, 0x0041, X},   {0x0012, 0x0042, D},   {0x0012, 0x0043, X},   {0x0012, 0x0050, Z},   {0x0012, 0x0051, X},
    {0x0012, 0x0055, X},   {0x0012, 0x0060, Z},   {0x0012, 0x0071, X},   {0x0012, 0x0072, X},   {0x0012, 0x0073, X},
    {0x0012, 0x0081, D},   {0x0012, 0x0082, X},   {0x0012, 0x0086, X},   {0x0012, 0x0087, X},   {0x0014, 0x407C, X},
    {0x0014, 0x407E, X},   {0x0016, 0x002B, X},   {0x0016, 0x004B, X},   {0x0016, 0x004D, X},   {0x0016, 0x004E, X},
    {0x0016, 0x004F, X},   {0x0016, 0x0050, X},   {0x0016, 0x0051, X},   {0x0016, 0x0070, X},   {0x0016, 0x0071, X},
    {0x0016, 0x0072, X},   {0x0016, 0x0073, X},   {0x0016, 0x0074, X},   {0x0016, 0x0075, X},   {0x0016, 0x0076, X},
    {0x0016, 0x0077, X},   {0x0016, 0x0078, X},   {0x0016, 0x0079, X},   {0x0016, 0x007A, X},   {0x0016, 0x007B, X},
    {0x0016, 0x007C, X},   {0x0016, 0x007D, X},   {0x0016, 0x007E, X},   {0x0016, 0x007F, X},   {0x0016, 0x0080, X},
    {0x0016, 0x0081, X},   {0x0016, 0x0082, X},   {0x0016, 0x0083, X},   {0x0016, 0x0084, X},   {0x0016, 0x0085, X},
    {0x0016, 0x0086, X},   {0x0016, 0x0087, X},   {0x0016, 0x0088, X},   {0x0016, 0x0089, X},   {0x0016, 0x008A, X},
    {0x0016, 0x008B, X},   {0x0016, 0x008C, X},   {0x0016, 0x008D, X},   {0x0016, 0x008E, X},   {0x0018, 0x0010, ZD},
    {0x0018, 0x0027, X},   {0x0018, 0x0035, X},   {0x0018, 0x1000, XZD}, {0x0018, 0x1002, U},   {0x0018, 0x1004, X},
    {0x0018, 0x1005, X},   {0x0018, 0x1007, X},   {0x0018, 0x1008, X},   {0x0018, 0x1009, X},   {0x0018, 0x100A, X},
    {0x0018, 0x100B, U},   {0x0018, 0x1010, X},   {0x0018, 0x1011, X},   {0x0018, 0x1012, X},   {0x0018, 0x1014, X},
    {0x0018, 0x1030, XD},  {0x0018, 0x1042, X},   {0x0018, 0x1043, X},   {0x0018, 0x1072, X},   {0x0018, 0x1073, X},
    {0x0018, 0x1078, X},   {0x0018, 0x1079, X},   {0x0018, 0x11BB, D},   {0x0018, 0x1200, X},   {0x0018, 0x1201, X},
    {0x0018, 0x1202, X},   {0x0018, 0x1203, Z},   {0x0018, 0x1204, X},   {0x0018, 0x1205, X},   {0x0018, 0x1400, XD},
    {0x0018, 0x2042, U},   {0x0018, 0x4000, X},   {0x0018, 0x5011, X},   {0x0018, 0x700A, XD},  {0x0018, 0x700C, XD},
    {0x0018, 0x700E, XD},  {0x0018, 0x9074, D},   {0x0018, 0x9151, D},   {0x0018, 0x9185, X},   {0x0018, 0x9367, D},
    {0x0018, 0x9369, D},   {0x0018, 0x936A, D},   {0x0018, 0x9371, D},   {0x0018, 0x9373, X},   {0x0018, 0x937B, X},
    {0x0018, 0x937F, X},   {0x0018, 0x9424, X},   {0x0018, 0x9516, XD},  {0x0018, 0x9517, XD},  {0x0018, 0x9623, D},
    {0x0018, 0x9701, D},   {0x0018, 0x9804, D},   {0x0018, 0x9919, ZD},  {0x0018, 0x9937, X},   {0x0018, 0xA002, X},
    {0x0018, 0xA003, X},   {0x0020, 0x000D, U},   {0x0020, 0x000E, U},   {0x0020, 0x0010, Z},   {0x0020, 0x0027, X},
    {0x0020, 0x0052, U},   {0x0020, 0x0200, U},   {0x0020, 0x3401, X},   {0x0020, 0x3403, X},   {0x0020, 0x3405, X},
    {0x0020, 0x3406, X},   {0x0020, 0x4000, X},   {0x0020, 0x9158, X},   {0x0020, 0x9161, U},   {0x0020, 0x9164, U},
    {0x0028, 0x1199, U},   {0x0028, 0x1214, U},   {0x0028, 0x4000, X},   {0x0032, 0x0012, X},   {0x0032, 0x0032, X},
    {0x0032, 0x0033, X},   {0x0032, 0x0034, X},   {0x0032, 0x0035, X},   {0x0032, 0x1000, X},   {0x0032, 0x1001, X},
    {0x0032, 0x1010, X},   {0x0032, 0x1011, X},   {0x0032, 0x1020, X},   {0x0032, 0x1021, X},   {0x0032, 0x1030, X},
    {0x0032, 0x1032, X},   {0x0032, 0x1033, X},   {0x0032, 0x1040, X},   {0x0032, 0x1041, X},   {0x0032, 0x1050, X},
    {0x0032, 0x1051, X},   {0x0032, 0x1060, XZ},  {0x0032, 0x1066, X},   {0x0032, 0x1067, X},   {0x0032, 0x1070, X},
    {0x0032, 0x4000, X},   {0x0034, 0x0001, D},   {0x0034, 0x0002, D},   {0x0034, 0x0005, D},   {0x0034, 0x0007, D},
    {0x0038, 0x0004, X},   {0x0038, 0x0010, X},   {0x0038, 0x0011, X},   {0x0038, 0x0014, X},   {0x0038, 0x001A, X},
    {0x0038, 0x001B, X},   {0x0038, 0x001C, X},   {0x0038, 0x001D, X},   {0x0038, 0x001E, X},   {0x0038, 0x0020, X},
    {0x0038, 0x0021, X},   {0x0038, 0x0030, X},   {0x0038, 0x0032, X},   {0x0038, 0x0040, X},   {0x0038, 0x0050, X},
    {0x0038, 0x0060, X},   {0x0038, 0x0061, X},   {0x0038, 0x0062, X},   {0x0038, 0x0064, X},   {0x0038, 0x0300, X},
    {0x0038, 0x0400, X},   {0x0038, 0x0500, X},   {0x0038, 0x4000, X},   {0x003A, 0x0020, X},   {0x003A, 0x0203, X},
    {0x003A, 0x020C, X},   {0x003A, 0x0310, U},   {0x003A, 0x0314, D},   {0x003A, 0x0329, X},   {0x003A, 0x032B, X},
    {0x0040, 0x0001, X},   {0x0040, 0x0002, X},   {0x0040, 0x0003, X},   {0x0040, 0x0004, X},   {0x0040, 0x0005, X},
    {0x0040, 0x0006, X},   {0x0040, 0x0007, X},   {0x0040, 0x0009, X},   {0x0040, 0x000B, X},   {0x0040, 0x0010, X},
    {0x0040, 0x0011, X},   {0x0040, 0x0012, X},   {0x0040, 0x0241, X},   {0x0040, 0x0242, X},   {0x0040, 0x0243, X},
    {0x0040, 0x0244, X},   {0x0040, 0x0245, X},   {0x0040, 0x0250, X},   {0x0040, 0x0251, X},   {0x0040, 0x0253, X},
    {0x0040, 0x0254, X},   {0x0040, 0x0275, X},   {0x0040, 0x0280, X},   {0x0040, 0x0310, X},   {0x0040, 0x050A, X},
    {0x0040, 0x0512, D},   {0x0040, 0x0513, Z},   {0x0040, 0x051A, X},   {0x0040, 0x0551, D},   {0x0040, 0x0554, U},
    {0x0040, 0x0555, XZ},  {0x0040, 0x0556, X},   {0x0040, 0x0562, Z},   {0x0040, 0x0600, X},   {0x0040, 0x0602, X},
    {0x0040, 0x0610, Z},   {0x0040, 0x06FA, X},   {0x0040, 0x1001, X},   {0x0040, 0x1002, X},   {0x0040, 0x1004, X},
    {0x0040, 0x1005, X},   {0x0040, 0x100A, X},   {0x0040, 0x1010, X},   {0x0040, 0x1011, X},   {0x0040, 0x1101, D},
    {0x0040, 0x1102, X},   {0x0040, 0x1103, X},   {0x0040, 0x1104, X},   {0x0040, 0x1400, X},   {0x0040, 0x2001, X},
    {0x0040, 0x2004, X},   {0x0040, 0x2005, X},   {0x0040, 0x2008, X},   {0x0040, 0x2009, X},   {0x0040, 0x2010, X},
    {0x0040, 0x2011, X},   {0x0040, 0x2016, Z},   {0x0040, 0x2017, Z},   {0x0040, 0x2400, X},   {0x0040, 0x3001, X},
    {0x0040, 0x4005, X},   {0x0040, 0x4008, X},   {0x0040, 0x4010, X},   {0x0040, 0x4011, X},   {0x0040, 0x4023, U},
    {0x0040, 0x4025, X},   {0x0040, 0x4027, X},   {0x0040, 0x4028, X},   {0x0040, 0x4030, X},   {0x0040, 0x4034, X},
    {0x0040, 0x4035, X},   {0x0040, 0x4036, X},   {0x0040, 0x4037, X},   {0x0040, 0x4050, X},   {0x0040, 0x4051, X},
    {0x0040, 0x4052, X},   {0x0040, 0xA023, X},   {0x0040, 0xA024, X},   {0x0040, 0xA027, D},   {0x0040, 0xA030, D},
    {0x0040, 0xA032, XD},  {0x0040, 0xA033, X},   {0x0040, 0xA034, X},   {0x0040, 0xA035, X},   {0x0040, 0xA073, D},
    {0x0040, 0xA075, D},   {0x0040, 0xA078, X},   {0x0040, 0xA07A, X},   {0x0040, 0xA07C, X},   {0x0040, 0xA082, Z},
    {0x0040, 0xA088, Z},   {0x0040, 0xA110, X},   {0x0040, 0xA112, X},   {0x0040, 0xA120, D},   {0x0040, 0xA121, D},
    {0x0040, 0xA122, D},   {0x0040, 0xA123, D},   {0x0040, 0xA124, U},   {0x0040, 0xA13A, D},   {0x0040, 0xA171, U},
    {0x0040, 0xA172, U},   {0x0040, 0xA192, X},   {0x0040, 0xA193, X},   {0x0040, 0xA307, X},   {0x0040, 0xA352, X},
    {0x0040, 0xA353, X},   {0x0040, 0xA354, X},   {0x0040, 0xA358, X},   {0x0040, 0xA402, U},   {0x0040, 0xA730, D},
    {0x0040, 0xB020, XD},  {0x0040, 0xB034, X},   {0x0040, 0xB036, X},   {0x0040, 0xB03B, X},   {0x0040, 0xB03F, X},
    {0x0040, 0xDB06, X},   {0x0040, 0xDB07, X},   {0x0040, 0xDB0C, U},   {0x0040, 0xDB0D, U},   {0x0040, 0xE004, X},
    {0x0040, 0xE012, X},   {0x0042, 0x0011, D},   {0x0044, 0x0004, X},   {0x0044, 0x000B, X},   {0x0044, 0x0010, X},
    {0x0044, 0x0104, D},   {0x0044, 0x0105, X},   {0x0050, 0x001B, X},   {0x0050, 0x0020, X},   {0x0050, 0x0021, X},
    {0x0062, 0x0021, U},   {0x0064, 0x0003, U},   {0x0068, 0x6226, D},   {0x0068, 0x6270, D},   {0x006A, 0x0003, D},
    {0x006A, 0x0005, D},   {0x006A, 0x0006, X},   {0x0070, 0x0001, D},   {0x0070, 0x0006, D},   {0x0070, 0x0082, X},
    {0x0070, 0x0083, X},   {0x0070, 0x0084, ZD},  {0x0070, 0x0086, X},   {0x0070, 0x031A, U},   {0x0070, 0x1101, U},
    {0x0070, 0x1102, U},   {0x0072, 0x000A, D},   {0x0072, 0x005E, D},   {0x0072, 0x005F, D},   {0x0072, 0x0061, D},
    {0x0072, 0x0063, D},   {0x0072, 0x0065, D},   {0x0072, 0x0066, D},   {0x0072, 0x0068, D},   {0x0072, 0x006A, D},
    {0x0072, 0x006B, D},   {0x0072, 0x006C, D},   {0x0072, 0x006D, D},   {0x0072, 0x006E, D},   {0x0072, 0x0070, D},
    {0x0072, 0x0071, D},   {0x0074, 0x1234, X},   {0x0074, 0x1236, X},   {0x0088, 0x0140, U},   {0x0088, 0x0200, X},
    {0x0088, 0x0904, X},   {0x0088, 0x0906, X},   {0x0088, 0x0910, X},   {0x0088, 0x0912, X},   {0x0100, 0x0420, X},
    {0x0400, 0x0100, U},   {0x0400, 0x0105, D},   {0x0400, 0x0115, D},   {0x0400, 0x0310, X},   {0x0400, 0x0402, X},
    {0x0400, 0x0403, X},   {0x0400, 0x0404, X},   {0x0400, 0x0550, X},   {0x0400, 0x0551, X},   {0x0400, 0x0552, X},
    {0x0400, 0x0561, X},   {0x0400, 0x0562, D},   {0x0400, 0x0563, D},   {0x0400, 0x0564, Z},   {0x0400, 0x0565, D},
    {0x0400, 0x0600, X},   {0x2030, 0x0020, X},   {0x2100, 0x0040, X},   {0x2100, 0x0050, X},   {0x2100, 0x0070, X},
    {0x2100, 0x0140, D},   {0x2200, 0x0002, XZ},  {0x2200, 0x0005, XZ},  {0x3002, 0x0121, X},   {0x3002, 0x0123, X},
    {0x3004, 0x007F, X},   {0x3006, 0x0002, D},   {0x3006, 0x0004, X},   {0x3006, 0x0006, X},   {0x3006, 0x0008, Z},
    {0x3006, 0x0009, Z},   {0x3006, 0x0024, U},   {0x3006, 0x0026, Z},   {0x3006, 0x0028, X},   {0x3006, 0x002D, X},
    {0x3006, 0x002E, X},   {0x3006, 0x0038, X},   {0x3006, 0x004D, X},   {0x3006, 0x004E, X},   {0x3006, 0x0085, X},
    {0x3006, 0x0088, X},   {0x3006, 0x00A6, Z},   {0x3006, 0x00C2, U},   {0x3008, 0x0024, D},   {0x3008, 0x0025, D},
    {0x3008, 0x0054, XD},  {0x3008, 0x0056, XD},  {0x3008, 0x0105, XZ},  {0x3008, 0x0162, D},   {0x3008, 0x0164, D},
    {0x3008, 0x0166, D},   {0x3008, 0x0168, D},   {0x3008, 0x0250, XD},  {0x3008, 0x0251, XD},  {0x300A, 0x0002, D},
    {0x300A, 0x0003, X},   {0x300A, 0x0004, X},   {0x300A, 0x0006, XD},  {0x300A, 0x0007, XD},  {0x300A, 0x000B, X},
    {0x300A, 0x000E, X},   {0x300A, 0x0013, U},   {0x300A, 0x0016, X},   {0x300A, 0x0054, U},   {0x300A, 0x0072, X},
    {0x300A, 0x0083, U},   {0x300A, 0x00B2, XZ},  {0x300A, 0x00C3, X},   {0x300A, 0x00DD, X},   {0x300A, 0x0196, X},
    {0x300A, 0x01A6, X},   {0x300A, 0x01B2, X},   {0x300A, 0x0216, X},   {0x300A, 0x022C, D},   {0x300A, 0x022E, D},
    {0x300A, 0x02EB, X},   {0x300A, 0x0608, D},   {0x300A, 0x0609, U},   {0x300A, 0x0611, Z},   {0x300A, 0x0615, Z},
    {0x300A, 0x0619, D},   {0x300A, 0x0623, D},   {0x300A, 0x062A, D},   {0x300A, 0x0650, U},   {0x300A, 0x0676, X},
    {0x300A, 0x067C, D},   {0x300A, 0x067D, Z},   {0x300A, 0x0700, U},   {0x300A, 0x0734, D},   {0x300A, 0x0736, D},
    {0x300A, 0x073A, D},   {0x300A, 0x0741, D},   {0x300A, 0x0742, D},   {0x300A, 0x0760, D},   {0x300A, 0x0783, D},
    {0x300A, 0x0785, U},   {0x300A, 0x078E, X},   {0x300A, 0x0792, X},   {0x300A, 0x0794, X},   {0x300A, 0x079A, X},
    {0x300C, 0x0113, X},   {0x300C, 0x0127, D},   {0x300E, 0x0004, Z},   {0x300E, 0x0005, Z},   {0x300E, 0x0008, XZ},
    {0x3010, 0x0006, U},   {0x3010, 0x000B, U},   {0x3010, 0x000F, Z},   {0x3010, 0x0013, U},   {0x3010, 0x0015, U},
    {0x3010, 0x0017, Z},   {0x3010, 0x001B, Z},   {0x3010, 0x002D, D},   {0x3010, 0x0031, U},   {0x3010, 0x0033, D},
    {0x3010, 0x0034, D},   {0x3010, 0x0035, D},   {0x3010, 0x0036, X},   {0x3010, 0x0037, X},   {0x3010, 0x0038, D},
    {0x3010, 0x003B, U},   {0x3010, 0x0043, Z},   {0x3010, 0x004C, XD},  {0x3010, 0x004D, XD},  {0x3010, 0x0054, D},
    {0x3010, 0x0056, XD},  {0x3010, 0x005A, Z},   {0x3010, 0x005C, Z},   {0x3010, 0x0061, X},   {0x3010, 0x006E, U},
    {0x3010, 0x006F, U},   {0x3010, 0x0077, XD},  {0x3010, 0x007A, Z},   {0x3010, 0x007B, Z},   {0x3010, 0x007F, Z},
    {0x3010, 0x0081, Z},   {0x3010, 0x0085, X},   {0x4000, 0x0010, X},   {0x4000, 0x4000, X},   {0x4008, 0x0040, X},
    {0x4008, 0x0042, X},   {0x4008, 0x0100, X},   {0x4008, 0x0101, X},   {0x4008, 0x0102, X},   {0x4008, 0x0108, X},
    {0x4008, 0x0109, X},   {0x4008, 0x010A, X},   {0x4008, 0x010B, X},   {0x4008, 0x010C, X},   {0x4008, 0x0111, X},
    {0x4008, 0x0112, X},   {0x4008, 0x0113, X},   {0x4008, 0x0114, X},   {0x4008, 0x0115, X},   {0x4008, 0x0118, X},
    {0x4008, 0x0119, X},   {0x4008, 0x011A, X},   {0x4008, 0x0200, X},   {0x4008, 0x0202, X},   {0x4008, 0x0300, X},
    {0x4008, 0x4000, X},   {0xFFFA, 0xFFFA, X},   {0xFFFC, 0xFFFC, X}};

constexpr bool InTagOrder()
{
    for (size_t i = 1; i < std::size(kProfile); i++)
        if (kProfile[i - 1].g > kProfile[i].g ||
            (kProfile[i - 1].g == kProfile[i].g && kProfile[i - 1].e >= kProfile[i].e))
            return false;
    return true;
}
static_assert(InTagOrder(), "the profile table is looked up by binary search");

// Attributes whose profile code leaves a choice and that some IODs require: Type 1 (a value)
// or Type 2 (present, may be empty). Matched on the SOP Class UID: an exact UID, or a prefix
// ending in '.' for a family of classes.
struct Required
{
    uint16_t g;
    uint16_t e;
    int type;
    const char* sopClasses; // space-separated
};

// The enhanced multi-frame objects: Content Date and Time (multi-frame functional groups) and
// Device Serial Number (enhanced general equipment) are Type 1.
#define LUMORA_ENHANCED_CLASSES                                                                                        \
    "1.2.840.10008.5.1.4.1.1.2.1 1.2.840.10008.5.1.4.1.1.2.2 1.2.840.10008.5.1.4.1.1.4.1 1.2.840.10008.5.1.4.1.1.4.2 " \
    "1.2.840.10008.5.1.4.1.1.4.3 1.2.840.10008.5.1.4.1.1.4.4 1.2.840.10008.5.1.4.1.1.6.2 "                             \
    "1.2.840.10008.5.1.4.1.1.12.1.1 "                                                                                  \
    "1.2.840.10008.5.1.4.1.1.12.2.1 1.2.840.10008.5.1.4.1.1.128.1 1.2.840.10008.5.1.4.1.1.130 "                        \
    "1.2.840.10008.5.1.4.1.1.13.1.3 1.2.840.10008.5.1.4.1.1.13.1.4 1.2.840.10008.5.1.4.1.1.13.1.5 "                    \
    "1.2.840.10008.5.1.4.1.1.66.4 1.2.840.10008.5.1.4.1.1.30 1.2.840.10008.5.1.4.1.1.14.1 "                            \
    "1.2.840.10008.5.1.4.1.1.14.2 "                                                                                    \
    "1.2.840.10008.5.1.4.1.1.77.1.6"

// Structured reports and waveforms: Content Date and Time are Type 1 in their document and
// waveform modules, and a waveform's Acquisition DateTime too.
constexpr Required kRequired[] = {
    {0x0008, 0x0021, 1, "1.2.840.10008.5.1.4.1.1.128"}, // PET series: Series Date
    {0x0008, 0x0023, 1, LUMORA_ENHANCED_CLASSES " 1.2.840.10008.5.1.4.1.1.88. 1.2.840.10008.5.1.4.1.1.9."},
    {0x0008, 0x002A, 1, LUMORA_ENHANCED_CLASSES " 1.2.840.10008.5.1.4.1.1.9."}, // Type 1C for original images
    {0x0008, 0x0031, 1, "1.2.840.10008.5.1.4.1.1.128"},                         // PET series: Series Time
    {0x0008, 0x0033, 1, LUMORA_ENHANCED_CLASSES " 1.2.840.10008.5.1.4.1.1.88. 1.2.840.10008.5.1.4.1.1.9."},
    {0x0018, 0x1000, 1, LUMORA_ENHANCED_CLASSES},
    {0x300A, 0x0006, 2, "1.2.840.10008.5.1.4.1.1.481.5 1.2.840.10008.5.1.4.1.1.481.8"}, // RT Plan Date
    {0x300A, 0x0007, 2, "1.2.840.10008.5.1.4.1.1.481.5 1.2.840.10008.5.1.4.1.1.481.8"}, // RT Plan Time
};
#undef LUMORA_ENHANCED_CLASSES

// The type the object's IOD gives the attribute when it is one of the above; 3 otherwise.
int RequiredType(uint16_t g, uint16_t e, const std::string& strSOPClass)
{
    if (strSOPClass.empty())
        return 3;
    for (const Required& r : kRequired)
    {
        if (r.g != g || r.e != e)
            continue;
        const std::string classes = r.sopClasses;
        for (size_t start = 0; start < classes.size();)
        {
            size_t end = classes.find(' ', start);
            if (end == std::string::npos)
                end = classes.size();
            const std::string one = classes.substr(start, end - start);
            if (one.back() == '.' ? strSOPClass.rfind(one, 0) == 0 : strSOPClass == one)
                return r.type;
            start = end + 1;
        }
    }
    return 3;
}

// The action a code gives. Emptying a sequence leaves it without items, which is valid only
// where an IOD makes it Type 2; where the code also allows a dummy, a sequence keeps its
// items with harmless content instead, valid whatever its type. Of the sequences whose code
// is "X/Z", only the Acquisition Context Sequence is Type 2 in the IODs that hold it; the
// others are Type 3 in image IODs and are removed.
Action Resolve(const Entry& entry, bool bSequence, const std::string& strSOPClass)
{
    // What the object's IOD requires settles the codes with a dummy among their choices.
    const int nType = bSequence ? 3 : RequiredType(entry.g, entry.e, strSOPClass);
    if (nType == 1 && (entry.code == XD || entry.code == ZD || entry.code == XZD))
        return Action::Dummy;
    if (nType == 2 && entry.code == XD)
        return Action::Dummy;
    switch (entry.code)
    {
        case X:
        case XD: return Action::Remove;
        case XZ:
            if (bSequence && !(entry.g == 0x0040 && entry.e == 0x0555))
                return Action::Remove;
            return Action::Empty;
        case XZD: return bSequence ? Action::Dummy : Action::Empty;
        case Z:
        case ZD: return Action::Empty;
        case D:
            // The ethics committee's name is present only with its approval number, which
            // the profile removes: the name goes with it.
            if (entry.g == 0x0012 && entry.e == 0x0081)
                return Action::Remove;
            return Action::Dummy;
        case U: return Action::Replace;
        case XZU: return Action::Clean;
    }
    return Action::Remove;
}

std::mutex g_runMutex;
std::unordered_map<std::string, std::string> g_uids;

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

bool IsBinary(const CStringA& vr)
{
    return vr == "OB" || vr == "OW" || vr == "UN" || vr == "OD" || vr == "OF" || vr == "OL" || vr == "OV";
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

// A harmless value of a text VR; empty for the VRs that hold codes, numbers or UIDs.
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
    if (vr == "PN" || vr == "LO" || vr == "SH" || vr == "LT" || vr == "ST" || vr == "UT" || vr == "UC" || vr == "AE" ||
        vr == "UR")
        return "ANONYMOUS";
    return {};
}

// A dummy for an attribute the profile replaces: a new UID for a UID, two zero bytes for
// binary data, a harmless value of the VR otherwise.
void SetDummy(CDicomTag& tag)
{
    const CStringA vr = tag.GetVR();
    if (vr == "UI")
        SetText(tag, ReplaceUIDs(Trimmed(tag)));
    else if (IsBinary(vr))
    {
        const unsigned char zeros[2] = {0, 0};
        tag.SetData(zeros, sizeof zeros);
    }
    else if (vr == "DS" || vr == "IS")
        SetText(tag, "0");
    else
        SetText(tag, DummyFor(vr).empty() ? std::string("ANONYMOUS") : DummyFor(vr));
}

void CleanList(std::vector<CDicomTag*>& list, bool bRemovePrivate, bool bDummyText,
               std::vector<std::pair<uint16_t, uint16_t>>* lpGone, const std::string& strSOPClass = {});

// Applies the action of one attribute; false when it is to be removed. Inside a sequence
// the profile gives a dummy value (bDummyText), free text, names, dates and times that the
// table does not list get dummy values too: such items keep their structure, not their
// content.
bool CleanTag(CDicomTag& tag, bool bRemovePrivate, bool bDummyText, const std::string& strSOPClass)
{
    const uint16_t g = tag.GetGroup(), e = tag.GetElement();
    if (g == 0xFFFE)
        return true;
    if ((g & 1) != 0 && bRemovePrivate)
        return false;
    const Action action = ActionFor(g, e, IsSequence(tag), strSOPClass);
    switch (action)
    {
        case Action::Remove: return false;
        case Action::Empty:
            tag.RemoveAllSequences();
            tag.SetData(0, 0, nullptr);
            return true;
        case Action::Replace:
            if (!IsSequence(tag))
            {
                SetText(tag, ReplaceUIDs(Trimmed(tag)));
                return true;
            }
            break;
        case Action::Dummy:
            if (!IsSequence(tag))
            {
                SetDummy(tag);
                return true;
            }
            break;
        case Action::Keep:
            if (bDummyText && !IsSequence(tag) && tag.GetDataSize() != 0 && !DummyFor(tag.GetVR()).empty())
            {
                SetText(tag, DummyFor(tag.GetVR()));
                return true;
            }
            break;
        case Action::Clean: break;
    }
    // A sequence kept, cleaned or given dummy content: its items are cleaned in turn.
    if (std::vector<CDicomTag*>* items = tag.GetSQSubTag())
        for (CDicomTag* lpItem : *items)
            if (lpItem != nullptr && lpItem->GetSQSubTag() != nullptr)
                CleanList(*lpItem->GetSQSubTag(), bRemovePrivate, bDummyText || action == Action::Dummy, nullptr);
    return true;
}

// Cleans the attributes of a list; removed ones are deleted in place, or, for the top level
// (lpGone given), left to the caller. strSOPClass is the data set's class at its top level.
void CleanList(std::vector<CDicomTag*>& list, bool bRemovePrivate, bool bDummyText,
               std::vector<std::pair<uint16_t, uint16_t>>* lpGone, const std::string& strSOPClass)
{
    for (size_t i = 0; i < list.size();)
    {
        CDicomTag* lpTag = list[i];
        if (lpTag == nullptr || CleanTag(*lpTag, bRemovePrivate, bDummyText, strSOPClass))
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

CDicomTag* NewText(uint16_t g, uint16_t e, const char* szVR, const char* szValue)
{
    auto* lpTag = new CDicomTag(g, e, CStringA(szVR), CStringA(szValue), CStringA(""));
    lpTag->ValidateTag(nullptr);
    return lpTag;
}

} // namespace

Action ActionFor(uint16_t nGroup, uint16_t nElement, bool bSequence, const std::string& strSOPClass)
{
    // Curves, and overlay data and comments, of every repeating group.
    if ((nGroup & 0xFF00) == 0x5000 && (nGroup & 1) == 0)
        return Action::Remove;
    if ((nGroup & 0xFF00) == 0x6000 && (nGroup & 1) == 0 && (nElement == 0x3000 || nElement == 0x4000))
        return Action::Remove;
    const Entry* lpEnd = std::end(kProfile);
    const Entry* lpEntry = std::lower_bound(std::begin(kProfile), lpEnd, std::make_pair(nGroup, nElement),
                                            [](const Entry& entry, const std::pair<uint16_t, uint16_t>& tag)
                                            { return std::make_pair(entry.g, entry.e) < tag; });
    if (lpEntry == lpEnd || lpEntry->g != nGroup || lpEntry->e != nElement)
        return Action::Keep;
    return Resolve(*lpEntry, bSequence, strSOPClass);
}

std::vector<std::pair<uint16_t, uint16_t>> ListedAttributes()
{
    std::vector<std::pair<uint16_t, uint16_t>> tags;
    tags.reserve(std::size(kProfile));
    for (const Entry& entry : kProfile)
        tags.emplace_back(entry.g, entry.e);
    return tags;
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
    std::string strSOPClass;
    // The overlay planes whose data the profile removes: their other attributes are Type 1
    // with the data, so each such plane goes whole.
    std::vector<uint16_t> overlays;
    for (const CDicomTag* lpTag : file)
        if (lpTag != nullptr)
        {
            if (lpTag->GetGroup() == 0x0008 && lpTag->GetElement() == 0x0016)
                strSOPClass = Trimmed(*lpTag);
            if ((lpTag->GetGroup() & 0xFF01) == 0x6000 && lpTag->GetElement() == 0x3000)
                overlays.push_back(lpTag->GetGroup());
        }
    std::vector<std::pair<uint16_t, uint16_t>> gone;
    CleanList(file, bRemovePrivate, false, &gone, strSOPClass);
    for (const CDicomTag* lpTag : file)
        if (lpTag != nullptr && std::find(overlays.begin(), overlays.end(), lpTag->GetGroup()) != overlays.end())
            gone.emplace_back(lpTag->GetGroup(), lpTag->GetElement());
    for (const auto& [g, e] : gone)
        file.RemoveTag(g, e);
    CDicomTag removed(0x0012, 0x0062, "YES");
    file.ValidateTag(&removed);
    file.AddTag(&removed);
    // Private attributes the user keeps are not what the profile allows: the method says so,
    // in a value of its own (each value of an LO holds at most 64 characters).
    CDicomTag method(0x0012, 0x0063,
                     bRemovePrivate ? "Basic Application Confidentiality Profile"
                                    : "Basic Application Confidentiality Profile\\Private attributes kept");
    file.ValidateTag(&method);
    file.AddTag(&method);
    // The method as a code: (113100, DCM) names the basic profile.
    CDicomTag codes(0x0012, 0x0064);
    codes.SetVR(CStringA("SQ"));
    codes.SetLongSize(0xFFFFFFFF);
    auto* lpItem = new CDicomTag(0xFFFE, 0xE000);
    lpItem->SetLongSize(0xFFFFFFFF);
    lpItem->InsertTag(NewText(0x0008, 0x0100, "SH", "113100"));
    lpItem->InsertTag(NewText(0x0008, 0x0102, "SH", "DCM"));
    lpItem->InsertTag(NewText(0x0008, 0x0104, "LO", "Basic Application Confidentiality Profile"));
    codes.InsertTag(lpItem);
    file.RemoveTag(0x0012, 0x0064);
    file.AddTag(&codes);
}

} // namespace deidentification
