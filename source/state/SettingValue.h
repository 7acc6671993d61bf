#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace quillmoor
{

/** A whole number in decimal, as the processor writes a setting or as it comes back from XML;
    nothing else (no fraction, no text around it, nothing out of range) counts as one. */
inline std::optional<int> integerIn (const juce::var& value, int least, int most)
{
    std::optional<juce::int64> number;

    if (value.isInt() || value.isInt64())
    {
        number = static_cast<juce::int64> (value);
    }
    else if (value.isString())
    {
        const auto text = value.toString();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

        if (digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789"))
            number = text.getLargeIntValue();
    }

    if (!number || *number < least || *number > most)
        return std::nullopt;

    return static_cast<int> (*number);
}

/** A setting's value, or the fallback where the tree holds none or one that is no such number:
    the attribute itself stays in the tree as it came, so the next save carries it unchanged. */
inline int readSetting (const juce::ValueTree& settings, const juce::Identifier& key, int least, int most,
                        int fallback)
{
    if (!key.isValid() || !settings.hasProperty (key))
        return fallback;

    return integerIn (settings[key], least, most).value_or (fallback);
}

} // namespace quillmoor
