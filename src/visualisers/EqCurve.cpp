#include "EqCurve.h"

EqCurve::EqCurve (QuarnaAudioProcessor& owner) : processor (owner) {}
