/*
 * Holds the program's identity strings and turns looked-up interface text into a std::string,
 * reading its bytes as UTF-8 (65001).
 */
#include "ui/common/ApplicationIdentity.h"

#include "dicom/NSDicomString.h"
#include "locale/CLocale.h"

std::string g_nsApplication;
CStringA g_strApplicationName;
CStringA g_strApplicationVersion;

std::string LoadLocaleText(const std::string& key)
{
    const CStringA text = CLocale::FindText(CStringA(key.c_str()));
    return NSDicomString::getStringSimple(static_cast<const char*>(text), 65001);
}
