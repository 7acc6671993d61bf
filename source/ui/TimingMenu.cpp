/*
 * Adds the timing entries to the settings menu and words the Record Length ones. addTo registers
 * callbacks that hold a pointer to the processor and query it when called, so texts, note and
 * ticks follow its state at that moment. describeLength and lengthNote work from their arguments
 * alone.
 */
#include "ui/TimingMenu.h"

#include "Parameters.h"
#include "timing/RecordLength.h"

namespace TimingMenu
{

juce::String describeLength (int choice, const juce::String& name, std::optional<int> unitsThatFit,
                             float quartersPerMinute)
{
    const auto length = quillmoor::RecordLength::ofChoice (choice);

    // The plain name stands when there is nothing to warn of: a free length, no song, or a length
    // that fits.
    if (length.isFree() || !unitsThatFit || *unitsThatFit >= length.units)
        return name;

    // A fractional tempo is shown to one decimal, 98.46 as 98.5.
    const auto tempo =
        juce::String (quartersPerMinute, quartersPerMinute == std::round (quartersPerMinute) ? 0 : 1);

    if (*unitsThatFit == 0)
        return name + ": longer than the loop can be at " + tempo + " BPM; records as Free";

    // With 5 of 8 bars fitting at 92.5 BPM, the name is followed by ": 5 bars at 92.5 BPM, the
    // longest loop there is".
    const auto unit =
        length.bars ? (*unitsThatFit == 1 ? " bar" : " bars") : (*unitsThatFit == 1 ? " beat" : " beats");
    return name + ": " + juce::String (*unitsThatFit) + unit + " at " + tempo +
           " BPM, the longest loop there is";
}

juce::String lengthNote (bool songPlays)
{
    return songPlays
               ? juce::String()
               : juce::String (
                     "A length needs a playing song: until the host plays one, every length records as Free");
}

void addTo (SettingsMenu& menu, WindowLink& processor)
{
    using quillmoor::Parameter;
    auto* link = &processor;

    menu.addChoice (
        "Record Length", quillmoor::idOf (Parameter::recordLength),
        [link] (int choice, const juce::String& name)
        {
            const auto song = link->lastSong();
            return describeLength (choice, name, link->recordLengthUnits (choice), song.quartersPerMinute);
        },
        [link] { return lengthNote (link->lastSong().quartersPerMinute > 0.0f); });

    // The order here is the order of the entries in the menu.
    for (const auto setting :
         { quillmoor::TimingSetting::afterSetLength, quillmoor::TimingSetting::latePressMs,
           quillmoor::TimingSetting::recordThresholdDb, quillmoor::TimingSetting::captureSeconds,
           quillmoor::TimingSetting::followSong, quillmoor::TimingSetting::songStops })
    {
        const auto& info = quillmoor::infoOf (setting);
        juce::StringArray items;

        for (std::size_t i = 0; i < info.count; ++i)
            items.add (juce::String::fromUTF8 (info.texts[i]));

        // Both callbacks refer to info without copying it, so it must outlive the menu. They
        // translate between an item's index and the setting's value, which share a position in
        // texts and values.
        menu.addSettingChoice (
            info.title, items,
            [link, setting, &info]
            {
                const auto value = link->getTimingSetting (setting);

                for (std::size_t i = 0; i < info.count; ++i)
                    if (info.values[i] == value)
                        return static_cast<int> (i);

                // The value matches no listed one, and -1 is no item's index.
                return -1;
            },
            [link, setting, &info] (int item)
            { link->setTimingSetting (setting, info.values[static_cast<std::size_t> (item)]); });
    }
}

} // namespace TimingMenu
