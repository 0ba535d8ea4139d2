#include "match/RenderQueue.h"

#include <algorithm>

RenderQueue::RenderQueue (std::int32_t candidates, std::int32_t threads, std::int32_t blocksPerRender,
                          std::int32_t mostUnderWay)
    : candidateCount (std::max<std::int32_t> (candidates, 0)),
      blockCount (std::max<std::int32_t> (blocksPerRender, 0)),
      threadCount (std::max<std::int32_t> (threads, 1))
{
    stretchBlocks = std::max<std::int32_t> (1, (blockCount + stretchesPerRender - 1) / stretchesPerRender);
    const auto perThread = threadCount > 1 ? std::max (threadCount, std::min (2 * threadCount, mostUnderWay)) : 1;
    slotCount = std::max<std::int32_t> (1, std::min (candidateCount, perThread));
    renders.resize ((size_t) candidateCount);

    // Taken from the back: the lowest slot first.
    for (auto s = slotCount; --s >= 0;)
        freeSlots.push_back (s);
}

RenderQueue::Stretch RenderQueue::stretchOf (std::int32_t candidate) const
{
    const auto& render = renders[(size_t) candidate];
    Stretch stretch;
    stretch.candidate = candidate;
    stretch.firstBlock = render.blocksDone;
    stretch.endBlock = std::min (blockCount, render.blocksDone + stretchLength (candidate));
    stretch.slot = render.slot;
    stretch.last = stretch.endBlock == blockCount;
    return stretch;
}

double RenderQueue::timeLeft (const Render& render) const
{
    return render.seconds / (double) render.blocksDone * (double) (blockCount - render.blocksDone);
}

std::int32_t RenderQueue::stretchLength (std::int32_t candidate) const
{
    const auto& render = renders[(size_t) candidate];

    if (started < candidateCount || render.blocksDone == 0 || ! (render.seconds > 0.0))
        return stretchBlocks;

    // What the batch has left, the renders whose first stretch is still running counted at the
    // pace of all the stretches so far.
    const auto pace = secondsSoFar / (double) std::max<std::int64_t> (blocksSoFar, 1);
    double left = 0.0;

    for (const auto& r : renders)
        if (r.blocksDone < blockCount)
            left += r.blocksDone > 0 ? timeLeft (r) : pace * (double) blockCount;

    const auto share = left / (double) (threadCount * endingParts);
    const auto blocks = share * (double) render.blocksDone / render.seconds;
    const auto shortest = std::max<std::int32_t> (1, stretchBlocks / shortestPart);
    return (std::int32_t) std::clamp<double> (blocks, shortest, stretchBlocks);
}

RenderQueue::Stretch RenderQueue::next (std::int32_t previous)
{
    std::int32_t chosen = -1;

    if (started < candidateCount && ! freeSlots.empty())
    {
        chosen = started++;
        renders[(size_t) chosen].slot = freeSlots.back();
        freeSlots.pop_back();
    }
    else
    {
        const auto waiting = [this] (std::int32_t c)
        {
            if (c < 0 || c >= started)
                return false;

            const auto& r = renders[(size_t) c];
            return ! r.running && r.blocksDone > 0 && r.blocksDone < blockCount;
        };

        // While renders wait to start, the one under way with the least time left goes on (it
        // frees its slot soonest); once all have started, the one with the most, so that they
        // end together. The thread's own render wins a tie, and goes on unless another has more
        // than two of its stretches more to go: a render moves only when that helps.
        const bool freeingSlots = started < candidateCount;
        const auto better = [freeingSlots] (double left, double than) { return freeingSlots ? left < than : left > than; };
        double chosenLeft = 0.0;

        if (waiting (previous))
        {
            chosen = previous;
            chosenLeft = timeLeft (renders[(size_t) previous]);
        }

        for (std::int32_t c = 0; c < started; ++c)
        {
            if (c != previous && waiting (c))
            {
                const auto left = timeLeft (renders[(size_t) c]);

                if (chosen < 0 || better (left, chosenLeft))
                {
                    chosen = c;
                    chosenLeft = left;
                }
            }
        }

        if (chosen < 0)
            return {};

        if (! freeingSlots && chosen != previous && waiting (previous))
        {
            const auto& own = renders[(size_t) previous];
            const auto ownStretch = own.seconds / (double) own.blocksDone * (double) stretchLength (previous);

            if (chosenLeft <= timeLeft (own) + 2.0 * ownStretch)
                chosen = previous;
        }
    }

    const auto stretch = stretchOf (chosen);
    renders[(size_t) chosen].running = true;
    ++running;

    if (stretch.last)
        ++handedOut;

    return stretch;
}

void RenderQueue::finished (const Stretch& stretch, double seconds)
{
    auto& render = renders[(size_t) stretch.candidate];
    render.running = false;
    render.blocksDone = stretch.endBlock;
    render.seconds += seconds > 0.0 ? seconds : 0.0;
    secondsSoFar += seconds > 0.0 ? seconds : 0.0;
    blocksSoFar += stretch.endBlock - stretch.firstBlock;
    --running;

    if (stretch.last)
    {
        freeSlots.push_back (render.slot);
        std::sort (freeSlots.begin(), freeSlots.end(), [] (auto a, auto b) { return a > b; });
    }
}
