#pragma once

#include "framework/presets/PresetManager.h"

#include <vector>

/** The factory bank: 64 presets in bank order (the order in which they are listed and stepped
    through). Each sets its values through the preset manager's Setter; everything it leaves
    alone is at its default, since a factory load resets every parameter first.
*/

/** A preset of the older table, written in the controls of earlier releases and converted
    with the legacy converters. Space curve, early, tone and chorus are read for model 4 only;
    the other models take them from the legacy model table. */
struct FactoryPresetRow
{
    const char* category;
    const char* name;
    int model;
    float decay, size, density, predelay, highs, lowcut, highcut, modulation, width, ducking, mix,
          spaceCurve, attack, early, tone, chorus;
};

/** Replaces the legacy model's early amount for the named table preset (models 0 to 3). */
struct FactoryEarlyLevel
{
    const char* name;
    float early;
};

/** A preset of the vocal table. Modulation and chorus are older amounts. */
struct VocalPresetRow
{
    const char* name;
    float decay, size, density, predelay, highs, lowcut, highcut, cearlydb, distance, modulation, chorus,
          ducking, mix, eqlowgain, eqhighgain, softstart;
};

/** One parameter value of a preset given as a list. */
struct PresetValue
{
    const char* id;
    float value;
};

/** The 64 factory presets in bank order. */
std::vector<lkv::PresetManager::FactoryPreset> buildFactoryPresets();

/** Appends the 25 presets given as lists of values. */
void addCodeBuiltPresets (std::vector<lkv::PresetManager::FactoryPreset>& bank);

void applyInitPreset (lkv::PresetManager::Setter& setter);
void applyFactoryPresetRow (const FactoryPresetRow& row, lkv::PresetManager::Setter& setter);
void applyVintageConcertHall (lkv::PresetManager::Setter& setter);
void applyVocalPresetRow (const VocalPresetRow& row, lkv::PresetManager::Setter& setter);
void applyClassicLargeHall (lkv::PresetManager::Setter& setter);

/** Sets the list in order. Unless raw, "mod" and "chorus" hold older amounts and are converted
    to today's positions first. */
void applyPresetValues (const std::vector<PresetValue>& values, bool raw, lkv::PresetManager::Setter& setter);
