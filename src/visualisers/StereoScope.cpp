#include "StereoScope.h"

StereoScope::StereoScope (QuarnaAudioProcessor& owner) : processor (owner) {}
