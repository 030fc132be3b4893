#pragma once

// The built-in translations: rows of an English interface text (the key) and what a language
// shows for it, in a fixed order that the map build relies on (an earlier row wins).
// Plain constant data, so the tables are ready before any code runs and never need
// constructing or destroying.

struct LocaleRow
{
    const char* key;  // UTF-8, may hold '&' mnemonics, "..." and printf placeholders
    const char* text; // UTF-8; empty when the row has no translation
};

extern const LocaleRow lc_en[];
extern const LocaleRow lc_el[];
extern const LocaleRow lc_de[];

int lc_en_count();
int lc_el_count();
int lc_de_count();
