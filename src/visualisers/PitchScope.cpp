#include "PitchScope.h"

PitchScope::PitchScope (QuarnaAudioProcessor& owner) : processor (owner) {}
