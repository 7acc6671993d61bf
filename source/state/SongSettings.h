#pragma once

#include <array>
#include <cstddef>

namespace quillmoor
{

/** The settings of a loop locked to the song, kept in the "settings" element under their keys
    only when not at their defaults. */
enum class SongSetting
{
    followSong = 0, // 1: a loop placed by the grid keeps in phase with the song; 0: it plays freely
    songStops = 1   // 0: a locked loop keeps playing when the song stops; 1: it stops and waits
};

struct SongSettingInfo
{
    SongSetting setting;
    const char* key;
    const char* title; // in the settings menu
    std::array<const char*, 2> choices;
    int defaultValue;
};

inline constexpr std::array songSettingTable{
    SongSettingInfo{ SongSetting::followSong, "followSong", "Follow the song", { "Off", "On" }, 1 },
    SongSettingInfo{
        SongSetting::songStops, "songStops", "When the song stops", { "Keep playing", "Stop and wait" }, 0 },
};

inline constexpr std::size_t numSongSettings = songSettingTable.size();

constexpr const SongSettingInfo& infoOf (SongSetting setting) noexcept
{
    return songSettingTable[static_cast<std::size_t> (setting)];
}

} // namespace quillmoor
