#pragma once

#include <cstdint>
#include <random>

/** The one uniform draw of the match search: a double in [0, 1) from two consecutive outputs a,
    then b, of a std::mt19937, as (b * 2^21 + floor (a / 2^11)) * 2^-53, all 32 bits of b above
    the top 21 bits of a.

    Written out by hand because std::uniform_real_distribution and std::generate_canonical are
    free to combine the two outputs differently (libstdc++ adds them in a different order and
    rounds, so about two draws in three differ in the last bit), and a search must repeat exactly
    from its seed with every standard library.
*/
struct UnitDraw
{
    double operator() (std::mt19937& random) const
    {
        const auto a = (std::uint32_t) random();
        const auto b = (std::uint32_t) random();
        return ((double) b * 2097152.0 + (double) (a >> 11)) * (1.0 / 9007199254740992.0);
    }

    /** An integer in [0, n): a draw times n, truncated. */
    int index (std::mt19937& random, int n) const
    {
        return (int) ((*this) (random) * (double) n);
    }
};
