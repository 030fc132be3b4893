// Selection masks: the magic wand on a winding maze, rebuilding the border of a large
// selection, growing it, and the cost of one undo step.

#include <benchmark/benchmark.h>

#include <vector>

#include "image/MCRegion.h"

namespace
{

// A serpentine of one-pixel corridors running up and down, joined alternately at the top
// and the bottom: every turn upwards needs another sweep of the wand's fill.
std::vector<unsigned char> Maze(int size)
{
    std::vector<unsigned char> data(static_cast<size_t>(size) * size, 0);
    for (int x = 0; x < size; x += 2)
        for (int y = 0; y < size; ++y)
            data[static_cast<size_t>(y) * size + x] = 255;
    for (int x = 1, wall = 0; x < size; x += 2, ++wall)
    {
        const int gap = wall % 2 == 0 ? size - 1 : 0;
        data[static_cast<size_t>(gap) * size + x] = 255;
    }
    return data;
}

void BM_MagicWandMaze(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    std::vector<unsigned char> maze = Maze(size);
    MCRegion region(size, size);
    for (auto _ : state)
    {
        region.NewMagicWand(maze.data(), 0, 0);
        region.ClearUndoBuffer();
        benchmark::DoNotOptimize(region.m_nPixels);
    }
    state.counters["pixels"] = region.m_nPixels;
}
BENCHMARK(BM_MagicWandMaze)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RefindBorderLargeSelection(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    MCRegion region(size, size);
    region.NewRegion(size / 2, size / 2, size / 2 - 8);
    CRect whole(0, 0, size - 1, size - 1);
    for (auto _ : state)
    {
        region.ClearBorder(region.m_lpImage, whole);
        region.RefindBorder(region.m_lpImage, &region, whole);
        region.FindOuterRect(region.m_lpImage);
        region.SetPixelNumber();
    }
    state.counters["outline"] = region.m_nPointsNum;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * size);
}
BENCHMARK(BM_RefindBorderLargeSelection)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

// Each growth step rebuilds the border of the whole image, then the polygon fill rebuilds
// the region from its outline.
void BM_ExpandLargeSelection(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    MCRegion region(size, size);
    for (auto _ : state)
    {
        region.NewRegion(size / 2, size / 2, size / 3);
        region.Expand(2);
        region.ClearUndoBuffer();
    }
    state.counters["pixels"] = region.m_nPixels;
}
BENCHMARK(BM_ExpandLargeSelection)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_UndoStep(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    MCRegion region(size, size);
    region.NewRegion(size / 2, size / 2, size / 3);
    for (auto _ : state)
    {
        region.AddToUndoBuffer();
        if (region.m_nUndoLevels >= 16)
            region.ClearUndoBuffer();
    }
    // What one recorded state holds: the record, a full mask and the outline.
    state.counters["bytes_per_step"] = static_cast<double>(sizeof(MCRegion)) + static_cast<double>(size) * size +
                                       static_cast<double>(region.m_nPointsNum) * sizeof(_POINT);
}
BENCHMARK(BM_UndoStep)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

} // namespace
