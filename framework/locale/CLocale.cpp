#include "locale/CLocale.h"

#include "locale/LocaleTables.h"

#include <cstring>
#include <mutex>
#include <string>

constinit std::atomic<CLocale::locale> CLocale::m_currentLC{CLocale::LC_EN};

namespace
{

constexpr int kLanguageCount = 3;

struct LocaleMaps
{
    std::once_flag built[kLanguageCount];
    CLocale::map maps[kLanguageCount];
};

// Never destroyed, so that a lookup from another static's destructor still finds its map.
LocaleMaps& Maps()
{
    static LocaleMaps& maps = *new LocaleMaps;
    return maps;
}

bool HasTable(CLocale::locale lc)
{
    return lc >= 0 && lc < kLanguageCount;
}

// Callers spell a menu text without its mnemonic marks and often without its ellipsis:
// "&Open File..." is also stored as "Open File". A key that starts with its mnemonic and
// has no ellipsis after it gets no such second spelling.
bool HasVariant(const char* key)
{
    const char* amp = std::strchr(key, '&');
    const char* dots = std::strstr(key, "...");
    return (amp != nullptr && amp != key) || (dots != nullptr && dots != key);
}

std::string Variant(const char* key)
{
    std::string variant;
    for (const char* p = key; *p; ++p)
    {
        // The byte behind a mark is kept whatever it is, so "&&" leaves one '&'.
        if (*p == '&')
        {
            ++p;
            if (*p == 0)
                break;
        }
        variant += *p;
    }
    const std::string::size_type dots = variant.find("...");
    if (dots != std::string::npos && dots != 0)
        variant.resize(dots);
    return variant;
}

void Build(CLocale::map& map, const LocaleRow* rows, int count)
{
    // emplace keeps a text already present: the first row (or variant) with a key wins.
    for (int i = 0; i < count; ++i)
    {
        const LocaleRow& row = rows[i];
        map.emplace(CStringA(row.key), CStringA(row.text));
        if (!HasVariant(row.key))
            continue;
        const std::string variant = Variant(row.key);
        if (variant != row.key)
            map.emplace(CStringA(variant.c_str()), CStringA(row.text));
    }
}

// The built map of lc, or null for a language without a table.
const CLocale::map* BuiltMap(CLocale::locale lc)
{
    if (!HasTable(lc))
        return nullptr;
    LocaleMaps& maps = Maps();
    std::call_once(maps.built[lc],
                   [&maps, lc]
                   {
                       switch (lc)
                       {
                           case CLocale::LC_EN: Build(maps.maps[lc], lc_en, lc_en_count()); break;
                           case CLocale::LC_EL: Build(maps.maps[lc], lc_el, lc_el_count()); break;
                           case CLocale::LC_DE: Build(maps.maps[lc], lc_de, lc_de_count()); break;
                       }
                   });
    return &maps.maps[lc];
}

// The non-empty text stored for key in lc, or null.
const CStringA* StoredText(CLocale::locale lc, const CStringA& key)
{
    const CLocale::map* map = BuiltMap(lc);
    if (map == nullptr)
        return nullptr;
    const auto found = map->find(key);
    if (found == map->end() || found->second.IsEmpty())
        return nullptr;
    return &found->second;
}

// The mnemonic letter of a key: the byte behind its first single '&' ("&&" is a literal
// ampersand). Zero when there is none or when it is no printable ASCII character, since a
// blank or a piece of a UTF-8 sequence cannot be shown as a mnemonic.
char Mnemonic(const char* key)
{
    for (const char* p = key; *p; ++p)
    {
        if (*p != '&')
            continue;
        if (p[1] == '&')
        {
            ++p;
            continue;
        }
        const auto letter = static_cast<unsigned char>(p[1]);
        return letter > ' ' && letter < 0x7F ? p[1] : 0;
    }
    return 0;
}

} // namespace

CLocale::locale CLocale::GetCurrentLocale()
{
    return m_currentLC.load();
}

void CLocale::SetCurrentLocale(locale lc)
{
    m_currentLC.store(lc);
    LoadMap(lc);
}

void CLocale::LoadMap(locale lc)
{
    BuiltMap(lc);
}

void CLocale::LoadMap(locale lc, map& out)
{
    if (const map* built = BuiltMap(lc))
        out = *built;
}

CStringA CLocale::FindText(CStringA key)
{
    key.Trim();
    if (const CStringA* text = StoredText(GetCurrentLocale(), key))
        return *text;
    return key;
}

CStringA CLocale::LoadText(CStringA key)
{
    key.Trim();
    const locale lc = GetCurrentLocale();
    const CStringA* text = StoredText(lc, key);
    if (text == nullptr)
        return key;
    // Greek texts mostly carry no mnemonic of their own, so the key's letter is shown in front.
    const char mnemonic = lc == LC_EL ? Mnemonic(key) : 0;
    if (mnemonic == 0)
        return *text;
    CStringA prefix;
    prefix.Format("(&%c) ", mnemonic);
    prefix.MakeUpper();
    return prefix + *text;
}
