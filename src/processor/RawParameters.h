#pragma once

#include <array>

/** Positions in the processor's cache of raw parameter values.

    The audio path reads every parameter through one fixed pointer to its atomic raw
    (unnormalised) value; this is the order of those pointers. It differs from the order in
    which the parameters are added to the layout.
*/
namespace rawParam
{
    enum Index : int
    {
        decay, size, density, predelay, highs, lows, highxover, lowxover, lowcut, lowcutslope,
        highcut, highcutslope, mod, modrate, chorusrate,
        eqlowfreq, eqlowgain, eqmidfreq, eqmidgain, eqmidq, eqhighfreq, eqhighgain, eqtilt,
        lowcuton, eqlowon, eqmidon, eqhighon, highcuton,
        width, tame, softstart, distance, bassmono, ducking, duckon, duckhold, duckswell,
        duckcurve, duckholdsync, duckholdnote, duckswellsync, duckswellnote,
        duckkey, duckevery, duckfrom, duckthresh, duckratio, duckattack, duckrelease, duckrange,
        ducklowcut, duckhighcut, mix, freeze,
        predelaysync, predelaynote, cattack, cearlydb, chorus,
        count
    };

    /** The parameter ID behind each position. */
    inline constexpr std::array<const char*, count> ids
    {
        "decay", "size", "density", "predelay", "highs", "lows", "highxover", "lowxover", "lowcut", "lowcutslope",
        "highcut", "highcutslope", "mod", "modrate", "chorusrate",
        "eqlowfreq", "eqlowgain", "eqmidfreq", "eqmidgain", "eqmidq", "eqhighfreq", "eqhighgain", "eqtilt",
        "lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton",
        "width", "tame", "softstart", "distance", "bassmono", "ducking", "duckon", "duckhold", "duckswell",
        "duckcurve", "duckholdsync", "duckholdnote", "duckswellsync", "duckswellnote",
        "duckkey", "duckevery", "duckfrom", "duckthresh", "duckratio", "duckattack", "duckrelease", "duckrange",
        "ducklowcut", "duckhighcut", "mix", "freeze",
        "predelaysync", "predelaynote", "cattack", "cearlydb", "chorus"
    };
}
