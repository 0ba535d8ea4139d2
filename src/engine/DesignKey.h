#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

/** The inputs from which a group of coefficients was last designed.

    A coefficient refresh asks `changed` with the group's current inputs and designs the group
    only when they differ from the last ones (or none are known yet), so a refresh with nothing
    new costs a comparison and leaves running filter glides undisturbed. A NaN input never
    compares equal, so it is always designed again. `forget` (after prepare) forces the next
    design.
*/
template <std::size_t N>
struct DesignKey
{
    float values[N] = {};
    bool known = false;

    /** Whether `inputs` differ from the last inputs; remembers them. */
    bool changed (const float (&inputs)[N]) noexcept
    {
        if (known && std::equal (inputs, inputs + N, values))
            return false;

        std::copy (inputs, inputs + N, values);
        known = true;
        return true;
    }

    void forget() noexcept { known = false; }
};

/** The bits of a number, for BitKey. */
inline std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

inline std::uint32_t bitsOf (std::int32_t value) noexcept
{
    return (std::uint32_t) value;
}

/** The inputs, bit for bit, from which a value was last worked out: a refresh works a pure
    function out again only when its inputs' bits changed. Unlike DesignKey, equal NaNs count as
    unchanged and zeros of either sign differ, so the value kept is always the one the function
    would give. `forget` forces the next computation.
*/
template <std::size_t N>
struct BitKey
{
    std::uint32_t bits[N] = {};
    bool known = false;

    /** Whether `inputs` differ from the last inputs; remembers them. */
    bool changed (const std::uint32_t (&inputs)[N]) noexcept
    {
        if (known && std::equal (inputs, inputs + N, bits))
            return false;

        std::copy (inputs, inputs + N, bits);
        known = true;
        return true;
    }

    void forget() noexcept { known = false; }
};
