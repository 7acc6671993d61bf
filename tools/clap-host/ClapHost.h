#pragma once

// A small CLAP host, written against the plain C ABI of the CLAP headers with no framework: it
// opens a .clap file, makes one plug-in instance, processes audio with events on their samples
// and saves and restores the plug-in's state. The render tool and the tests share it.

#include <clap/clap.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::clapHost
{

/** A .clap file, opened and its entry initialised; closed again when destroyed, after every
    plug-in made from it. */
class Library final
{
public:
    /** Null, with a short reason in error, when the file is not a CLAP that initialises. */
    static std::unique_ptr<Library> open (const std::string& path, std::string& error);
    ~Library();

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    const clap_plugin_entry& entry() const noexcept { return *clapEntry; }
    const clap_plugin_factory& factory() const noexcept { return *pluginFactory; }

    std::uint32_t count() const noexcept;
    const clap_plugin_descriptor* descriptor (std::uint32_t index) const noexcept;

private:
    Library (void* handle, const clap_plugin_entry* entry, const clap_plugin_factory* factory) noexcept;

    void* handle;
    const clap_plugin_entry* clapEntry;
    const clap_plugin_factory* pluginFactory;
};

/** The position of a playing song at a block's first sample. */
struct Transport
{
    bool playing = true;
    double tempo = 120.0;        // quarter notes a minute
    double beats = 0.0;          // the song's position in quarter notes
    double barStartBeats = 0.0;  // where the bar it is in starts
    std::int32_t bar = 0;        // that bar's number, 0 at the song's start
    double seconds = 0.0;        // the song's position in seconds
    std::uint16_t numerator = 4; // the time signature
    std::uint16_t denominator = 4;

    clap_event_transport toClap() const noexcept;
};

/** The events handed to one process call (or a parameter flush), in time order: the host keeps
    them sorted as they are added, equal times in the order added. Room is reserved up front, so
    that handing them to the plug-in allocates nothing. */
class InputEvents final
{
public:
    InputEvents();

    void clear() noexcept;
    void noteOn (std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity);
    void noteOff (std::uint32_t time, std::int16_t channel, std::int16_t key);
    void midi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void parameter (std::uint32_t time, clap_id id, void* cookie, double value);

    std::size_t size() const noexcept { return events.size(); }
    const clap_input_events* list() const noexcept { return &clapList; }

private:
    union Event
    {
        clap_event_header header;
        clap_event_note note;
        clap_event_midi midi;
        clap_event_param_value parameter;
    };

    void insert (const Event& event);

    std::vector<Event> events;
    clap_input_events clapList;
};

/** What the plug-in hands back: its parameter changes (from its window, or its own), in order.
    Room for a fixed number is reserved up front; more are refused, as try_push allows. */
class OutputEvents final
{
public:
    struct ParameterValue
    {
        std::uint32_t time;
        clap_id id;
        double value;
    };

    static constexpr std::size_t capacity = 4096;

    OutputEvents();

    void clear() noexcept { values.clear(); }
    const std::vector<ParameterValue>& parameterValues() const noexcept { return values; }
    const clap_output_events* list() const noexcept { return &clapList; }

private:
    std::vector<ParameterValue> values;
    clap_output_events clapList;
};

struct ParameterInfo
{
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    std::string name;
    std::string module;
    double minimum, maximum, defaultValue;
};

struct AudioPort
{
    clap_id id;
    std::string name;
    std::uint32_t flags;
    std::uint32_t channels;
    std::string type;
    clap_id inPlacePair;
};

struct NotePort
{
    clap_id id;
    std::string name;
    std::uint32_t supportedDialects;
    std::uint32_t preferredDialect;
};

struct LogEntry
{
    clap_log_severity severity;
    std::string message;
};

/** One plug-in instance and the host it sees. Everything but process() is for the host's main
    thread. The host offers the plug-in log, timer support, params, state and latency; it gives
    no thread check, so a plug-in can't tell its threads apart and must queue its main-thread
    work (request_callback), which idle() runs. */
class Plugin final
{
public:
    /** Makes and initialises the plug-in with the given ID; null, with a reason, on failure. */
    static std::unique_ptr<Plugin> create (Library& library, const std::string& pluginId,
                                           const std::string& hostName, std::string& error);
    /** Stops and deactivates it if needed, and destroys it. */
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    const clap_plugin& plugin() const noexcept { return *clapPlugin; }
    const clap_plugin_descriptor& descriptor() const noexcept { return *clapPlugin->desc; }

    std::vector<ParameterInfo> parameters() const;
    std::optional<double> value (clap_id id) const;
    std::string text (clap_id id, double value) const;
    std::vector<AudioPort> audioPorts (bool input) const;
    std::vector<NotePort> notePorts (bool input) const;

    /** Tells the plug-in it renders offline (faster than real time) or in real time. */
    bool setOffline (bool offline);

    bool activate (double sampleRate, std::uint32_t minimumFrames, std::uint32_t maximumFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    bool isActive() const noexcept { return active; }
    bool isProcessing() const noexcept { return processing; }

    /** The audio thread's call: one block of frames (at most the activated maximum) from the
        input channels into the output channels, each of one port of as many channels as the
        plug-in's main ports have. The input and output may be the same buffers. */
    clap_process_status process (const float* const* inputs, float* const* outputs, std::uint32_t frames,
                                 const InputEvents& events, const clap_event_transport* transport,
                                 OutputEvents& output) noexcept;

    /** Parameter changes outside processing: the plug-in's flush. */
    void flush (const InputEvents& events, OutputEvents& output);

    bool save (std::vector<std::uint8_t>& state);
    bool load (const void* data, std::size_t size);

    /** The host's main loop: the plug-in's queued main-thread work, the timers that are due (or
        all of them), and the parameter flush it asked for while not processing. The flush's
        output lands in flushed(). */
    void idle (bool everyTimer = false);
    const OutputEvents& flushed() const noexcept { return flushOutput; }

    /** What the plug-in logged, warnings and worse kept, debug and info dropped. */
    std::vector<LogEntry> log() const;

private:
    Plugin();

    static const Plugin& of (const clap_host* host) noexcept;
    static Plugin& ofMutable (const clap_host* host) noexcept;
    static const void* getExtension (const clap_host* host, const char* id) noexcept;

    struct Timer
    {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point last;
    };

    clap_host host{};
    std::string name;
    const clap_plugin* clapPlugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_timer_support* timerSupport = nullptr;

    bool active = false, processing = false;
    std::uint32_t maximumFrames = 0;
    std::uint32_t inputChannels = 0, outputChannels = 0;
    std::int64_t steadyTime = 0;

    // The plug-in may ask from any thread.
    std::atomic<bool> callbackRequested{ false }, flushRequested{ false };
    std::vector<Timer> timers;
    clap_id nextTimer = 1;
    mutable std::mutex logLock;
    std::vector<LogEntry> logEntries;
    OutputEvents flushOutput;
};

} // namespace quillmoor::clapHost
