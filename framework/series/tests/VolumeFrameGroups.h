#pragma once

// A fixture of the volume tests of the series and of the application's volume commands.

#include <string>
#include <vector>

namespace dicomfile_test
{
// The per-frame functional groups of an enhanced multi-frame file, one item per frame: its first
// dimension index value (frames of one value make one volume) and its position in the volume.
inline std::string VolumeFrameGroups(const std::vector<int>& keys)
{
    const std::string endItem = "(fffe,e00d) na (ItemDelimitationItem for re-encoding)\n";
    const std::string endSequence = "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n";
    std::string groups = "(5200,9230) SQ (Sequence with explicit length #=" + std::to_string(keys.size()) + ")\n";
    for (int key : keys)
        groups += "(fffe,e000) na (Item with explicit length #=2)\n"
                  "(0020,9111) SQ (Sequence with explicit length #=1)\n"
                  "(fffe,e000) na (Item with explicit length #=1)\n"
                  "(0020,9157) UL " +
                  std::to_string(key) + "\\1\n" + endItem + endSequence +
                  "(0020,930e) SQ (Sequence with explicit length #=1)\n"
                  "(fffe,e000) na (Item with explicit length #=1)\n"
                  "(0020,9301) FD 0\\0\\" +
                  std::to_string(key) + "\n" + endItem + endSequence + endItem;
    return groups + endSequence;
}
} // namespace dicomfile_test
