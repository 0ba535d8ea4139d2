#pragma once

#include "processor/ReverbSettings.h"

#include <string>
#include <vector>

/** One row of the table that names matched settings by preset parameter IDs. */
struct MatchParameter
{
    const char* id;
    double (*get) (const ReverbSettings&);   // the value a preset stores for the ID
};

/** The 40 parameters a matched preset holds, in preset order, ending with "mix". EQ bands are
    always on; ducking, freeze and the tempo-synced pre-delay always off. */
const std::vector<MatchParameter>& getMatchParameterTable();

/** A number as printf "%.6g" writes it in the "C" locale ("6", "0.674", "0.666667", "1e+06",
    "1e-05"), whatever the process locale. A value that is not finite gives "0". */
std::string formatMatchNumber (double value);

/** The matched preset text: the preset text form with "plugin" "Quarna", the name, "version" 2
    and the 40 parameters, one per line, two-space indents, each line ending in a line feed. Only
    the double quote and the backslash of the name are escaped. A value that is not finite is
    left out, so that the parameter takes its default when the text is applied.
*/
std::string writeMatchedPresetJson (const ReverbSettings& settings, const std::string& presetNameUtf8);
