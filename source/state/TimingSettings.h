#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace quillmoor
{

/** The settings of the "settings" element that shape how recordings are timed: each one of a
    few values, written into the state only when it is not the default. */
enum class TimingSetting : std::size_t
{
    afterSetLength,    // what follows a recording closed by its Record Length: 0 play, 1 overdub
    latePressMs,       // how late after a line a quantized press may come and act on it
    captureSeconds,    // what Capture takes without a song
    recordThresholdDb, // a record press waits for the first sound this loud (dBFS); 0: it does not
    followSong,        // 1: a loop placed by the grid keeps in phase with the song; 0: it plays freely
    songStops          // 0: such a loop keeps playing while the song is stopped; 1: it waits silent
};

struct TimingSettingInfo
{
    const char* key; // the attribute of "settings"
    const char* title;
    int defaultValue;
    std::array<int, 5> values; // the first `count`
    std::array<const char*, 5> texts;
    std::size_t count;

    bool allows (int value) const noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            if (values[i] == value)
                return true;

        return false;
    }
};

inline constexpr std::array timingSettingTable{
    TimingSettingInfo{ "afterSetLength", "After a set length", 0, { 0, 1 }, { "Play", "Overdub" }, 2 },
    TimingSettingInfo{ "latePressMs",
                       "Late presses",
                       50,
                       { 0, 25, 50, 100, 150 },
                       { "Off", "25 ms", "50 ms", "100 ms", "150 ms" },
                       5 },
    TimingSettingInfo{
        "captureSeconds", "Capture length", 4, { 2, 4, 8, 16 }, { "2 s", "4 s", "8 s", "16 s" }, 4 },
    TimingSettingInfo{ "recordThresholdDb",
                       "Record waits for sound",
                       0,
                       { 0, -60, -48, -36, -24 },
                       { "Off", "-60 dBFS", "-48 dBFS", "-36 dBFS", "-24 dBFS" },
                       5 },
    TimingSettingInfo{ "followSong", "Follow the song", 1, { 0, 1 }, { "Off", "On" }, 2 },
    TimingSettingInfo{
        "songStops", "When the song stops", 0, { 0, 1 }, { "Keep playing", "Stop and wait" }, 2 },
};

inline constexpr std::size_t numTimingSettings = timingSettingTable.size();

constexpr const TimingSettingInfo& infoOf (TimingSetting setting) noexcept
{
    return timingSettingTable[static_cast<std::size_t> (setting)];
}

/** The settings' values as the audio thread reads them: the message thread or a restore sets
    them, each block takes them. */
class TimingSettings final
{
public:
    TimingSettings() noexcept
    {
        for (std::size_t i = 0; i < numTimingSettings; ++i)
            values[i].store (timingSettingTable[i].defaultValue);
    }

    int get (TimingSetting setting) const noexcept
    {
        return values[static_cast<std::size_t> (setting)].load();
    }
    void set (TimingSetting setting, int value) noexcept
    {
        values[static_cast<std::size_t> (setting)].store (value);
    }

private:
    std::array<std::atomic<int>, numTimingSettings> values;
};

} // namespace quillmoor
