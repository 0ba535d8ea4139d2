#pragma once

#include <algorithm>
#include <cstddef>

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
