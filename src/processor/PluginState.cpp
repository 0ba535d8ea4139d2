#include "processor/PluginProcessor.h"

#include "processor/LegacyMigration.h"
#include "processor/NumberText.h"
#include "framework/presets/UntrustedText.h"
#include "framework/presets/XmlReader.h"

#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier bypassProperty { "bypass" };

    /** The framework writes floating-point properties through a std::ostream that follows the
        process's C++ locale, so a host running under a comma locale would save "3,5" and read
        back 3. Every floating-point property of the copy being saved is therefore turned into
        text here, with '.' and enough digits to read back exactly.
    */
    void writeNumbersAsPlainText (juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);

            if (value.isDouble())
                tree.setProperty (name, numberText::roundTrip ((double) value), nullptr);
        }

        for (auto child : tree)
            writeNumbersAsPlainText (child);
    }

    /** Only PARAM children restore parameters, one each. The value-tree state binds a
        parameter to the first child of any type that carries its ID, so another element
        with that ID (or a second PARAM child) would decide the value, or be saved again
        beside a fresh child on every save. Such children are dropped; children with IDs
        that the layout lacks stay as they are.
    */
    void keepOneParamChildPerParameter (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
    {
        std::set<juce::String> seen;
        std::vector<bool> keep;
        bool anyDropped = false;

        for (const auto& child : tree)
        {
            const auto id = child.getProperty (idProperty).toString();
            const bool drop = child.hasProperty (idProperty) && state.getParameter (id) != nullptr
                              && (! child.hasType (paramType) || ! seen.insert (id).second);
            keep.push_back (! drop);
            anyDropped = anyDropped || drop;
        }

        if (! anyDropped)
            return;

        // Rebuilt rather than removed from one by one, which costs a pass per removal.
        juce::ValueTree kept (tree.getType());
        kept.copyPropertiesFrom (tree, nullptr);

        for (int i = 0; i < tree.getNumChildren(); ++i)
            if (keep[(size_t) i])
                kept.appendChild (tree.getChild (i).createCopy(), nullptr);

        tree = kept;
    }

    /** A stored "value" that is no finite number ("nan", "inf", digits beyond the float range)
        would reach the parameter as NaN or infinity; such a value becomes the default instead.
    */
    void replaceNonFiniteParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
    {
        for (auto child : tree)
        {
            if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
                continue;

            auto* parameter = state.getParameter (child.getProperty (idProperty).toString());

            if (parameter == nullptr)
                continue;

            // Read here once, so that the value-tree state gets a number rather than text.
            const auto value = lkv::numberOf (child.getProperty (valueProperty));

            child.setProperty (valueProperty,
                               std::isfinite ((float) value) ? value : (double) parameter->convertFrom0to1 (parameter->getDefaultValue()),
                               nullptr);
        }
    }

    /** A parameter the stored state does not mention keeps its current value. (Left alone,
        the value-tree state would give it a fresh child without a value, which resets it to
        its default.)
    */
    void keepParametersWithoutChild (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
    {
        for (auto* parameter : state.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || state.getParameter (ranged->paramID) != ranged)
                continue;

            if (tree.getChildWithProperty (idProperty, ranged->paramID).hasType (paramType))
                continue;

            juce::ValueTree child (paramType);
            child.setProperty (idProperty, ranged->paramID, nullptr);
            child.setProperty (valueProperty, (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

void legacyStateMigrator (juce::ValueTree& tree)
{
    migrateLegacyParameters (tree);
}

void QuarnaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;

    {
        // Hosts save from any thread: the copy is taken under the lock that every write of
        // the live tree and every restore take, so it holds one consistent set of values.
        const juce::ScopedLock lock (presetManager.getLiveState().getLock());
        state = valueTreeState.copyState();
        presetManager.writeToState (state);
    }

    const auto* bypass = bypassFader.bypassParameter;
    state.setProperty (bypassProperty, bypass != nullptr && bypass->get(), nullptr);

    writeNumbersAsPlainText (state);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuarnaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = lkv::xml::parseStateBlock (data, sizeInBytes);
    const auto stateType = valueTreeState.state.getType();

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    // The tag may differ in letter case; the live state keeps its own type.
    juce::ValueTree tree (stateType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    keepOneParamChildPerParameter (tree, valueTreeState);
    legacyStateMigrator (tree);
    replaceNonFiniteParameterValues (tree, valueTreeState);
    keepParametersWithoutChild (tree, valueTreeState);

    // Once the tree is live the message thread writes into it (the window's size, the browser),
    // so everything read from it here is read before.
    const auto mixLocked = (bool) tree.getProperty (stateIds::mixLocked, false);
    const auto duckingLocked = (bool) tree.getProperty (stateIds::duckingLocked, false);
    const auto calmHighsOn = (bool) tree.getProperty (stateIds::calmHighs, true);
    const auto storedBypass = tree.hasProperty (bypassProperty) ? std::optional<bool> ((bool) tree.getProperty (bypassProperty))
                                                                  : std::nullopt;

    {
        // A save on another thread sees the state from before or after, never a mixture of
        // the new parameter values and the old preset name.
        const juce::ScopedLock lock (presetManager.getLiveState().getLock());
        valueTreeState.replaceState (tree);

        // The value-tree state sets no parameter whose nearest step is the restored value
        // already: a switch a host set to 0.7 would still read 0.7, not the restored 1.
        // (Before the preset's changed flag is restored, which these writes would set.)
        lkv::settleOnLegalValues (undoSupport.getParameters());
        presetManager.restoreFromState (tree);
    }

    presetManager.setLocked ("mix", mixLocked);

    for (auto* id : duckingLockIds)
        presetManager.setLocked (id, duckingLocked);

    calmHighs.store (calmHighsOn);

    if (auto* bypass = bypassFader.bypassParameter; bypass != nullptr && storedBypass.has_value())
        bypass->setValueNotifyingHost (*storedBypass ? 1.0f : 0.0f);

    // The host may restore on its own thread; the history belongs to the message thread.
    undoSupport.clearHistory();
}
