#pragma once

#include "framework/presets/PresetManager.h"

#include <vector>

/** The factory bank in bank order, handed to the preset manager by the processor. */
std::vector<lkv::PresetManager::FactoryPreset> buildFactoryPresets();

/** The "Init" preset: every parameter at its default. */
void applyInitPreset (lkv::PresetManager::Setter& setter);
