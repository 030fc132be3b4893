// English needs rows only for the keys that carry a grammatical marker: every other English
// text answers itself.
#include "locale/LocaleTables.h"

#include <iterator>

constinit const LocaleRow lc_en[] = {
    {"Series(p)", "Series"},
    {"Deleting Series(p)", "Deleting Series"},
    {"All series(p) were copied successfully", "All series were copied successfully"},
    {"Internal(f)", "Internal"},
    {"External(f)", "External"},
    {"Select Series(p)", "Select Series"},
};

int lc_en_count()
{
    return static_cast<int>(std::size(lc_en));
}
