#pragma once

// The tally of a command that writes the files the user chose into one output (a copy's
// folder, a ZIP, a disc): each file chosen is either found in the output or left out with the
// reason. A command tells its success only when the tally is whole; otherwise it says how many
// files are in the output and which were left out, and why.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class WrittenFiles
{
public:
    // n more files chosen.
    void chose(uint64_t n = 1) { m_nChosen += n; }
    // A chosen file that is in the output.
    void written() { ++m_nWritten; }
    // A chosen file that is not, by its path (or its place in the series), and why.
    void leftOut(const std::string& file, const std::string& reason);

    uint64_t chosenCount() const { return m_nChosen; }
    uint64_t writtenCount() const { return m_nWritten; }
    const std::vector<std::pair<std::string, std::string>>& leftOutFiles() const { return m_leftOut; }
    // Every chosen file is in the output.
    bool whole() const { return m_leftOut.empty() && m_nWritten == m_nChosen; }
    // "n of N files were written:" and a line "<file>: <reason>" for each file left out (ten
    // at most, then how many more); "" when the tally is whole.
    std::string shortfallText() const;

private:
    uint64_t m_nChosen = 0;
    uint64_t m_nWritten = 0;
    std::vector<std::pair<std::string, std::string>> m_leftOut;
};
