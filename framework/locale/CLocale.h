#pragma once

#include "core/CStringA.h"

#include <atomic>
#include <cstdint>
#include <map>

// Looks up the translation of an English UI string for the chosen language in the tables of
// LocaleTables.h. A language's map is filled lazily the first time it is needed; after that any
// thread may read it.
class CLocale
{
public:
    enum locale : int32_t
    {
        LC_EN = 0,
        LC_EL = 1,
        LC_DE = 2,
    };
    typedef std::map<CStringA, CStringA> map;

    CLocale() {}
    ~CLocale() {}

    static locale GetCurrentLocale();
    static void SetCurrentLocale(locale lc);

    // Builds the map of lc; a language without a table builds nothing.
    static void LoadMap(locale lc);
    // The same, then replaces out with a copy of that map (out is left alone for a language
    // without a table).
    static void LoadMap(locale lc, map& out);

    // The text stored for the trimmed key, or the trimmed key when there is none.
    static CStringA FindText(CStringA key);
    // As FindText; in Greek a found text also gets the key's mnemonic in front: "(&F) ".
    static CStringA LoadText(CStringA key);

private:
    static std::atomic<locale> m_currentLC;
};
