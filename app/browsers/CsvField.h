#pragma once

// One field of the comma-separated exports of the database and network tabs: as it is, or in
// double quotes with its quotes doubled when it holds a comma, a quote or a line break, so that
// every line keeps its columns in a spreadsheet (RFC 4180).

#include <string>

std::string CsvField(const std::string& text);
