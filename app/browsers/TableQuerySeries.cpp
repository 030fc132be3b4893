/*
 * Defines the series columns by DICOM tag and holds the series answers; decoding, formatting and
 * selection come from TableQueryResults.
 */
#include "TableQuerySeries.h"

TableQuerySeries::TableQuerySeries(QObject* parent)
    : TableQueryResults({{"#", 0, 0, Shown::Number},
                         {"Modality", 0x0008, 0x0060, Shown::Text},
                         {"Series Number", 0x0020, 0x0011, Shown::Text},
                         {"Series Date", 0x0008, 0x0021, Shown::Date},
                         {"Series Time", 0x0008, 0x0031, Shown::Time},
                         {"Series Description", 0x0008, 0x103E, Shown::Text},
                         {"Files in series", 0x0020, 0x1209, Shown::Text}},
                        parent)
{
}

void TableQuerySeries::setResults(const std::vector<MCNetFieldArray>* results)
{
    // The copy is made inside the model reset, so the view never reads a half-replaced list.
    replaceResults([&] { vcResultsSeries = results != nullptr ? *results : std::vector<MCNetFieldArray>(); });
}
