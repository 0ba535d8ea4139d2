#include "DuckingGraph.h"

DuckingGraph::DuckingGraph (QuarnaAudioProcessor& owner, int graphMode) : processor (owner), mode (graphMode) {}
