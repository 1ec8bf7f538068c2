#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

// A render cut into blocks as a host cuts it, each block handed the events
// that fall inside it. Shared by everything that plays events stamped from a
// render's start (the engine, the processor, a loaded plug-in), whatever the
// shape of its events.
namespace eventblocks
{
// Block sizes a host may use: fixed ones, and a pattern that keeps changing.
inline std::vector<std::vector<int>> blockSizePatterns()
{
    return { { 1 }, { 16 }, { 64 }, { 512 }, { 4096 }, { 3, 700, 64, 1, 2048, 129 } };
}

// Calls play (start, count, events) for each block in turn: `length` samples in
// blocks whose sizes repeat `blockSizes` (the last one cut short at `length`),
// with the events whose member `sample` lies in [start, start + count). The
// events are in order of that member; their stamps are left as they are.
template <typename Event, typename Play>
void forEachBlock (int length, const std::vector<int>& blockSizes, const std::vector<Event>& events, int Event::*sample,
                   Play&& play)
{
    const std::span<const Event> all (events);
    size_t next = 0, pattern = 0;
    for (int start = 0; start < length;)
    {
        const int count = std::min (blockSizes[pattern++ % blockSizes.size()], length - start);
        const size_t first = next;
        while (next < all.size() && all[next].*sample < start + count)
            ++next;
        play (start, count, all.subspan (first, next - first));
        start += count;
    }
}

// One block's events with their stamps counted from the block's start, in
// `out` (emptied first).
template <typename Event>
void restampFromBlockStart (std::span<const Event> events, int Event::*sample, int start, std::vector<Event>& out)
{
    out.assign (events.begin(), events.end());
    for (auto& e : out)
        e.*sample -= start;
}
} // namespace eventblocks
