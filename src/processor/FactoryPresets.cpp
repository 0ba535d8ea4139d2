#include "processor/FactoryPresets.h"

void applyInitPreset (lkv::PresetManager::Setter&)
{
}

std::vector<lkv::PresetManager::FactoryPreset> buildFactoryPresets()
{
    std::vector<lkv::PresetManager::FactoryPreset> bank;
    bank.push_back ({ "Halls", "Init", applyInitPreset });
    return bank;
}
