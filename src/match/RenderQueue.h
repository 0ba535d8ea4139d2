#pragma once

#include <cstdint>
#include <limits>
#include <vector>

/** Shares a batch of candidate renders among the search's threads in stretches of blocks, so
    that every thread stays busy to the batch's end.

    Whole renders would go out in rounds (20 renders on 8 threads: 8, 8 and 4), and the renders
    of a batch differ in cost by up to two or three times (attack, soft start and the rest), so
    threads would stand idle while the last renders of a batch run. Here a thread that finishes a
    stretch starts the next render if fewer than `slots()` are under way; if not, it goes on with
    the render under way that frees its slot soonest, and once every render has started, with the
    one that has the most time left, judged by how long its stretches took so far. The last
    renders thus start early and all end together. A render goes on from one thread to another
    (its engine goes with it), never on two at once.

    Two slots per thread let the last render of a batch start early enough even when it is the
    dearest: with one and a half, the last of 20 waited for 8 to end, and a dear one then ran
    alone at the batch's end (2 % of the threads' time on 8 threads, 16 % on 7, where the renders
    also went in waves). Every render under way holds an engine's delay memory, so the caller may
    ask for fewer slots (down to one per thread) where that memory is large.

    Once every render has started, a stretch is also at most an eighth of the time the batch has
    left per thread (down to an eighth of a full stretch): the renders still under way go on in
    ever shorter stretches, so that they end closer together than one full stretch (which left
    threads idle at the end of every batch, 1 % to 2 % of it on 8 threads).

    Not thread-safe: the threads share it under one lock. Every render gets a slot (0 ..
    slots() - 1) from its first stretch to its last, for the memory it renders into; no two
    renders under way share one. */
class RenderQueue
{
public:
    struct Stretch
    {
        std::int32_t candidate = -1;  // -1: nothing to hand out now
        std::int32_t firstBlock = 0;
        std::int32_t endBlock = 0;
        std::int32_t slot = -1;
        bool last = false;            // the render's last stretch, after which it is analysed

        bool starts() const noexcept { return firstBlock == 0; }
    };

    /** The stretches a render is cut into while renders wait to start. */
    static constexpr std::int32_t stretchesPerRender = 16;

    /** Once every render has started: a stretch is at most the time left per thread over this
        many, and at least a full stretch over shortestPart. */
    static constexpr std::int32_t endingParts = 8;
    static constexpr std::int32_t shortestPart = 8;

    /** `mostUnderWay` caps the slots, though never below one per thread. */
    RenderQueue (std::int32_t candidates, std::int32_t threads, std::int32_t blocksPerRender,
                 std::int32_t mostUnderWay = std::numeric_limits<std::int32_t>::max());

    /** How many renders may be under way at once: two per thread (one on one thread, which
        renders them whole one after the other) within mostUnderWay or one per thread, whichever
        is more, and at most the batch. */
    std::int32_t slots() const noexcept { return slotCount; }

    /** The next stretch for a thread whose last stretch was of `previous` (-1 if none): its
        candidate is -1 when every stretch is handed out or none can start before another ends. */
    Stretch next (std::int32_t previous);

    /** A stretch handed out by next has been rendered, in this many seconds. */
    void finished (const Stretch& stretch, double seconds);

    /** True while some stretch is handed out and not finished. */
    bool anyRunning() const noexcept { return running > 0; }

    /** True when every block of every render has been handed out. */
    bool allHandedOut() const noexcept { return handedOut == candidateCount; }

private:
    struct Render
    {
        std::int32_t blocksDone = 0;
        std::int32_t slot = -1;
        double seconds = 0.0;
        bool running = false;
    };

    Stretch stretchOf (std::int32_t candidate) const;
    double timeLeft (const Render& render) const;

    /** The blocks the next stretch of a render under way may take. */
    std::int32_t stretchLength (std::int32_t candidate) const;

    std::vector<Render> renders;
    std::vector<std::int32_t> freeSlots;
    std::int32_t candidateCount = 0, blockCount = 0, threadCount = 1, stretchBlocks = 1, slotCount = 1;
    double secondsSoFar = 0.0;          // of every stretch finished
    std::int64_t blocksSoFar = 0;
    std::int32_t started = 0, handedOut = 0, running = 0;
};
