/*
 * Keeps the character type as a string copy, since a later setlocale call may overwrite the
 * returned text.
 */
#include "ProcessLocale.h"

#include <clocale>
#include <string>

void ResetLocaleExceptCType()
{
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    const std::string strCType = ctype != nullptr ? ctype : "C";
    std::setlocale(LC_ALL, "C");
    std::setlocale(LC_CTYPE, strCType.c_str());
}
