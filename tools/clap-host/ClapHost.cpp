/*
 * Loads a CLAP plug-in library from disk and drives one of its plug-ins the way a host would. A
 * library is opened first, a plug-in is created from it by ID, and that plug-in then goes through
 * activate, startProcessing and process, with the steps undone in reverse. Events travel in
 * through a time-ordered list and parameter changes come back through a bounded one, both handed
 * over as CLAP's C structs whose context pointers lead back to the C++ objects. What the plug-in
 * asks of the host through callbacks is mostly kept as flags and timers, which idle later acts on.
 * A Library must outlive the plug-ins made from it, as their code lives in it.
 */
#include "ClapHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace quillmoor::clapHost
{

namespace
{
// Room set aside up front, so that adding events to a block does not allocate until more than 4096
// are queued.
constexpr std::size_t reservedEvents = 4096;
// Also the length of the channel pointer arrays in process, so no channel count used there may
// exceed it.
constexpr std::uint32_t maximumChannels = 8;

// Event must begin with a CLAP header. Value-initialising it zeroes each field the caller does not
// set, and size tells the receiver how many bytes the whole event takes, not just its header.
template <typename Event>
Event headed (std::uint32_t time, std::uint16_t type) noexcept
{
    Event event{};
    event.header.size = sizeof (Event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = type;
    event.header.flags = 0;
    return event;
}

// The channels of a plug-in's first port on one side, the one a host feeds.
std::uint32_t mainChannels (const std::vector<AudioPort>& ports) noexcept
{
    // No ports gives 0, a stereo first port gives 2, and a wider port than the host carries is cut
    // to 8. Further ports are ignored.
    return ports.empty() ? 0 : std::min (ports.front().channels, maximumChannels);
}
} // namespace

//==============================================================================
Library::Library (void* h, const clap_plugin_entry* e, const clap_plugin_factory* f) noexcept
    : handle (h), clapEntry (e), pluginFactory (f)
{
}

// Each failure undoes just the steps that had succeeded and leaves a reason in error. The reasons
// have no subject, so they read on from a file name put before them. On success error is left as
// it was.
std::unique_ptr<Library> Library::open (const std::string& path, std::string& error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at some later call, and RTLD_LOCAL
    // keeps the plug-in's symbols from being used to resolve those of libraries loaded afterwards.
    auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        // dlerror names the file first: "PATH: reason".
        const auto* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";

        // For the path "a.clap" this compares and removes the first 8 characters, 6 of path and 2
        // for ": ". Text in another form is kept whole.
        if (reason.compare (0, path.size() + 2, path + ": ") == 0)
            reason.erase (0, path.size() + 2);

        error = "cannot be loaded: " + reason;
        return {};
    }

    const auto* entry = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));

    if (entry == nullptr)
    {
        dlclose (handle);
        error = "is not a CLAP (it has no clap_entry)";
        return {};
    }

    if (!clap_version_is_compatible (entry->clap_version))
    {
        dlclose (handle);
        error = "is a CLAP of version " + std::to_string (entry->clap_version.major) + "." +
                std::to_string (entry->clap_version.minor) + ", which this host does not know";
        return {};
    }

    // An entry whose init failed must not be given deinit, so this branch just closes the library,
    // while the later ones call deinit first.
    if (!entry->init (path.c_str()))
    {
        dlclose (handle);
        error = "is a CLAP whose entry did not initialise";
        return {};
    }

    const auto* factory =
        static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (factory == nullptr)
    {
        entry->deinit();
        dlclose (handle);
        error = "is a CLAP without a plug-in factory";
        return {};
    }

    return std::unique_ptr<Library> (new Library (handle, entry, factory));
}

// deinit is code inside the library, so it has to run before dlclose unmaps it. Plug-ins still
// alive at this point would be left with dangling function pointers.
Library::~Library()
{
    clapEntry->deinit();
    dlclose (handle);
}

std::uint32_t Library::count() const noexcept
{
    return pluginFactory->get_plugin_count (pluginFactory);
}

// The descriptor belongs to the plug-in library, so the pointer is good only while this Library
// lives.
const clap_plugin_descriptor* Library::descriptor (std::uint32_t index) const noexcept
{
    return pluginFactory->get_plugin_descriptor (pluginFactory, index);
}

//==============================================================================
clap_event_transport Transport::toClap() const noexcept
{
    // The time is 0 because the transport describes the start of the block.
    auto event = headed<clap_event_transport> (0, CLAP_EVENT_TRANSPORT);
    event.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                  (playing ? static_cast<std::uint32_t> (CLAP_TRANSPORT_IS_PLAYING) : 0u);
    // CLAP holds positions as fixed-point integers with 31 fractional bits: 2.5 beats becomes 2.5
    // * 2^31 = 5368709120. Rounding, rather than truncating, keeps a value just under a step from
    // falling to the one below.
    event.song_pos_beats = std::llround (beats * static_cast<double> (CLAP_BEATTIME_FACTOR));
    event.song_pos_seconds = std::llround (seconds * static_cast<double> (CLAP_SECTIME_FACTOR));
    event.tempo = tempo;
    event.tempo_inc = 0.0;
    event.bar_start = std::llround (barStartBeats * static_cast<double> (CLAP_BEATTIME_FACTOR));
    event.bar_number = bar;
    event.tsig_num = numerator;
    event.tsig_denom = denominator;
    return event;
}

//==============================================================================
InputEvents::InputEvents()
{
    events.reserve (reservedEvents);
    // The list points back at this object, so the object must stay at the same address while a
    // plug-in may read from it.
    clapList.ctx = this;
    clapList.size = [] (const clap_input_events* list) noexcept
    { return static_cast<std::uint32_t> (static_cast<const InputEvents*> (list->ctx)->events.size()); };
    clapList.get = [] (const clap_input_events* list,
                       std::uint32_t index) noexcept -> const clap_event_header*
    {
        const auto& all = static_cast<const InputEvents*> (list->ctx)->events;
        // An index past the end gives null. The header's address stands for the whole event, since
        // every kind of event starts with one.
        return index < all.size() ? &all[index].header : nullptr;
    };
}

void InputEvents::clear() noexcept
{
    events.clear();
}

void InputEvents::insert (const Event& event)
{
    // CLAP wants events sorted by time. upper_bound finds the place after those of equal time, so
    // events at the same frame keep the order they were added in: with times 0 and 64 queued,
    // another 0 goes in at index 1.
    const auto at =
        std::upper_bound (events.begin(), events.end(), event.header.time,
                          [] (std::uint32_t time, const Event& e) { return time < e.header.time; });
    events.insert (at, event);
}

void InputEvents::noteOn (std::uint32_t time, std::int16_t channel, std::int16_t key, double velocity)
{
    Event event;
    event.note = headed<clap_event_note> (time, CLAP_EVENT_NOTE_ON);
    // A note_id of -1 means the host gives the note no ID, so a note off has to match it by port,
    // channel and key.
    event.note.note_id = -1;
    event.note.port_index = 0;
    event.note.channel = channel;
    event.note.key = key;
    event.note.velocity = velocity;
    insert (event);
}

void InputEvents::noteOff (std::uint32_t time, std::int16_t channel, std::int16_t key)
{
    Event event;
    event.note = headed<clap_event_note> (time, CLAP_EVENT_NOTE_OFF);
    event.note.note_id = -1;
    event.note.port_index = 0;
    event.note.channel = channel;
    event.note.key = key;
    event.note.velocity = 0.0;
    insert (event);
}

void InputEvents::midi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    Event event;
    event.midi = headed<clap_event_midi> (time, CLAP_EVENT_MIDI);
    event.midi.port_index = 0;
    event.midi.data[0] = status;
    event.midi.data[1] = data1;
    event.midi.data[2] = data2;
    insert (event);
}

void InputEvents::parameter (std::uint32_t time, clap_id id, void* cookie, double value)
{
    Event event;
    event.parameter = headed<clap_event_param_value> (time, CLAP_EVENT_PARAM_VALUE);
    event.parameter.param_id = id;
    // The cookie is the pointer the plug-in gave out with the parameter's info, returned so that
    // it can find the parameter without a lookup by ID.
    event.parameter.cookie = cookie;
    // In CLAP, -1 in note_id, port, channel and key is a wildcard, so the value applies to the
    // parameter as a whole and not to single notes.
    event.parameter.note_id = -1;
    event.parameter.port_index = -1;
    event.parameter.channel = -1;
    event.parameter.key = -1;
    event.parameter.value = value;
    insert (event);
}

//==============================================================================
OutputEvents::OutputEvents()
{
    // Reserved once and not exceeded below, so a push from the audio thread does not allocate.
    values.reserve (capacity);
    clapList.ctx = this;
    clapList.try_push = [] (const clap_output_events* list, const clap_event_header* header) noexcept
    {
        auto& kept = static_cast<OutputEvents*> (list->ctx)->values;

        if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE)
            return true; // gestures and the like: taken, and not kept

        // A full list refuses the event, and false tells the plug-in that it was not taken. The
        // values already kept stay until the list is cleared.
        if (kept.size() >= capacity)
            return false;

        // The space and type checks above are what make this cast valid.
        const auto* event = reinterpret_cast<const clap_event_param_value*> (header);
        kept.push_back ({ header->time, event->param_id, event->value });
        return true;
    };
}

//==============================================================================
Plugin::Plugin()
{
    host.clap_version = CLAP_VERSION;
    // The way back from C callbacks to this object, which must therefore not move. The name is
    // missing here because create fills it in.
    host.host_data = this;
    host.vendor = "Fenwater";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host*) noexcept {};
    host.request_process = [] (const clap_host*) noexcept {};
    // This may be called from any thread, so it just raises a flag, and idle makes the call on the
    // main thread.
    host.request_callback = [] (const clap_host* h) noexcept { ofMutable (h).callbackRequested = true; };
}

const Plugin& Plugin::of (const clap_host* h) noexcept
{
    return *static_cast<const Plugin*> (h->host_data);
}

// The callbacks receive a const clap_host, but host_data is a plain void pointer, so the Plugin
// behind it can be changed without casting const away.
Plugin& Plugin::ofMutable (const clap_host* h) noexcept
{
    return *static_cast<Plugin*> (h->host_data);
}

// The tables are static and shared by every Plugin. They hold no state of their own: each callback
// finds its instance through the clap_host it is given.
const void* Plugin::getExtension (const clap_host*, const char* id) noexcept
{
    static const clap_host_log log{
        [] (const clap_host* h, clap_log_severity severity, const char* message) noexcept
        {
            // Debug and info messages are dropped. The severities above warning include CLAP's two
            // misbehaviour levels, so those are kept as well.
            if (severity < CLAP_LOG_WARNING)
                return;

            auto& self = ofMutable (h);
            // Plug-ins may log from any thread, while log() copies the entries under the same
            // lock.
            const std::scoped_lock lock (self.logLock);
            self.logEntries.push_back ({ severity, message != nullptr ? message : "" });
        }
    };

    static const clap_host_timer_support timers{
        [] (const clap_host* h, std::uint32_t periodMs, clap_id* timerId) noexcept
        {
            auto& self = ofMutable (h);
            *timerId = self.nextTimer++;
            // Counting from the moment of registration makes the first regular call come one full
            // period later, not at the next idle.
            self.timers.push_back (
                { *timerId, std::chrono::milliseconds (periodMs), std::chrono::steady_clock::now() });
            return true;
        },
        [] (const clap_host* h, clap_id timerId) noexcept
        {
            auto& list = ofMutable (h).timers;
            const auto before = list.size();
            list.erase (std::remove_if (list.begin(), list.end(),
                                        [timerId] (const Timer& t) { return t.id == timerId; }),
                        list.end());
            // False tells the plug-in that no timer had this ID.
            return list.size() != before;
        }
    };

    // Rescan and clear need no work here, as parameters() asks the plug-in afresh on each call. A
    // flush request is noted for idle.
    static const clap_host_params params{ [] (const clap_host*, clap_param_rescan_flags) noexcept {},
                                          [] (const clap_host*, clap_id, clap_param_clear_flags) noexcept {},
                                          [] (const clap_host* h) noexcept
                                          { ofMutable (h).flushRequested = true; } };

    static const clap_host_state state{ [] (const clap_host*) noexcept {} };
    static const clap_host_latency latency{ [] (const clap_host*) noexcept {} };

    if (std::strcmp (id, CLAP_EXT_LOG) == 0)
        return &log;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timers;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;

    // Null is CLAP's way of saying that the host lacks an extension, and plug-ins are expected to
    // do without it.
    return nullptr;
}

std::unique_ptr<Plugin> Plugin::create (Library& library, const std::string& pluginId,
                                        const std::string& hostName, std::string& error)
{
    std::unique_ptr<Plugin> self (new Plugin());
    self->name = hostName;
    // Set before create_plugin, since the plug-in may read the host from then on. It points into
    // the name string, which must not be changed afterwards.
    self->host.name = self->name.c_str();

    const auto& factory = library.factory();
    self->clapPlugin = factory.create_plugin (&factory, &self->host, pluginId.c_str());

    if (self->clapPlugin == nullptr)
    {
        error = "has no plug-in with the ID " + pluginId;
        return {};
    }

    if (!self->clapPlugin->init (self->clapPlugin))
    {
        self->clapPlugin->destroy (self->clapPlugin);
        // Cleared so that the destructor, which runs as self goes out of scope, does not destroy
        // the plug-in a second time.
        self->clapPlugin = nullptr;
        error = "holds a plug-in that did not initialise";
        return {};
    }

    // CLAP forbids asking for a plug-in's extensions before its init. Each of the three may be
    // null, which the methods using them check.
    const auto extension = [&self] (const char* id)
    { return self->clapPlugin->get_extension (self->clapPlugin, id); };
    self->params = static_cast<const clap_plugin_params*> (extension (CLAP_EXT_PARAMS));
    self->state = static_cast<const clap_plugin_state*> (extension (CLAP_EXT_STATE));
    self->timerSupport = static_cast<const clap_plugin_timer_support*> (extension (CLAP_EXT_TIMER_SUPPORT));
    return self;
}

// CLAP requires this order: stop processing, deactivate, then destroy. A plug-in that failed in
// create has a null pointer and needs none of it.
Plugin::~Plugin()
{
    if (clapPlugin == nullptr)
        return;

    if (processing)
        stopProcessing();

    if (active)
        deactivate();

    clapPlugin->destroy (clapPlugin);
}

std::vector<ParameterInfo> Plugin::parameters() const
{
    std::vector<ParameterInfo> list;

    if (params == nullptr)
        return list;

    const auto count = params->count (clapPlugin);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info info{};

        // A parameter the plug-in gives no info for is left out, so a position in the list need
        // not be the plug-in's own index.
        if (params->get_info (clapPlugin, i, &info))
            list.push_back ({ info.id, info.flags, info.cookie, info.name, info.module, info.min_value,
                              info.max_value, info.default_value });
    }

    return list;
}

// Empty both for a plug-in without parameters and for an ID it does not accept.
std::optional<double> Plugin::value (clap_id id) const
{
    double result = 0.0;

    if (params == nullptr || !params->get_value (clapPlugin, id, &result))
        return std::nullopt;

    return result;
}

std::string Plugin::text (clap_id id, double v) const
{
    std::array<char, 256> buffer{};

    if (params == nullptr || !params->value_to_text (clapPlugin, id, v, buffer.data(), buffer.size()))
        return {};

    // Ends the text even if the plug-in filled the whole buffer, so at most 255 characters come
    // back.
    buffer.back() = 0;
    return buffer.data();
}

std::vector<AudioPort> Plugin::audioPorts (bool input) const
{
    std::vector<AudioPort> list;
    const auto* ports = static_cast<const clap_plugin_audio_ports*> (
        clapPlugin->get_extension (clapPlugin, CLAP_EXT_AUDIO_PORTS));

    if (ports == nullptr)
        return list;

    for (std::uint32_t i = 0; i < ports->count (clapPlugin, input); ++i)
    {
        clap_audio_port_info info{};

        // port_type may be null for a port of no stated type, and becomes an empty string.
        if (ports->get (clapPlugin, i, input, &info))
            list.push_back ({ info.id, info.name, info.flags, info.channel_count,
                              info.port_type != nullptr ? info.port_type : "", info.in_place_pair });
    }

    return list;
}

std::vector<NotePort> Plugin::notePorts (bool input) const
{
    std::vector<NotePort> list;
    const auto* ports = static_cast<const clap_plugin_note_ports*> (
        clapPlugin->get_extension (clapPlugin, CLAP_EXT_NOTE_PORTS));

    if (ports == nullptr)
        return list;

    for (std::uint32_t i = 0; i < ports->count (clapPlugin, input); ++i)
    {
        clap_note_port_info info{};

        if (ports->get (clapPlugin, i, input, &info))
            list.push_back ({ info.id, info.name, info.supported_dialects, info.preferred_dialect });
    }

    return list;
}

// False means either that the plug-in has no render extension or that it refused the mode.
bool Plugin::setOffline (bool offline)
{
    const auto* render =
        static_cast<const clap_plugin_render*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_RENDER));
    return render != nullptr &&
           render->set (clapPlugin, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

bool Plugin::activate (double sampleRate, std::uint32_t minimumFrames, std::uint32_t maximum)
{
    if (active)
        return false;

    // Ports may change only while a plug-in is inactive, so the counts read here hold for process
    // until the next activation.
    inputChannels = mainChannels (audioPorts (true));
    outputChannels = mainChannels (audioPorts (false));
    active = clapPlugin->activate (clapPlugin, sampleRate, minimumFrames, maximum);
    // A failed activation leaves 0.
    maximumFrames = active ? maximum : 0;
    return active;
}

// Does nothing when already inactive, and stops processing first, since a plug-in must not be
// deactivated while it processes.
void Plugin::deactivate()
{
    if (!active)
        return;

    if (processing)
        stopProcessing();

    clapPlugin->deactivate (clapPlugin);
    active = false;
}

bool Plugin::startProcessing()
{
    // The plug-in must be active first. A second start gives false too, although processing goes
    // on.
    if (!active || processing)
        return false;

    processing = clapPlugin->start_processing (clapPlugin);
    return processing;
}

void Plugin::stopProcessing()
{
    if (!processing)
        return;

    clapPlugin->stop_processing (clapPlugin);
    processing = false;
}

clap_process_status Plugin::process (const float* const* inputs, float* const* outputs, std::uint32_t frames,
                                     const InputEvents& events, const clap_event_transport* transport,
                                     OutputEvents& output) noexcept
{
    // A block longer than the maximum promised to activate would break that promise, so it is
    // refused before the plug-in sees it or the steady time moves.
    if (!processing || frames > maximumFrames)
        return CLAP_PROCESS_ERROR;

    std::array<float*, maximumChannels> in{}, out{};

    // The caller must supply at least as many channel pointers as the first port has, up to 8. The
    // cast is needed because CLAP uses one buffer type for both directions, with non-const
    // samples.
    for (std::uint32_t c = 0; c < inputChannels; ++c)
        in[c] = const_cast<float*> (inputs[c]);

    for (std::uint32_t c = 0; c < outputChannels; ++c)
        out[c] = outputs[c];

    clap_audio_buffer inputBuffer{ in.data(), nullptr, inputChannels, 0, 0 };
    clap_audio_buffer outputBuffer{ out.data(), nullptr, outputChannels, 0, 0 };

    clap_process data{};
    data.steady_time = steadyTime;
    data.frames_count = frames;
    data.transport = transport;
    // A side without channels is passed as no port at all, with a null pointer and a count of 0,
    // rather than as a port with 0 channels.
    data.audio_inputs = inputChannels > 0 ? &inputBuffer : nullptr;
    data.audio_outputs = outputChannels > 0 ? &outputBuffer : nullptr;
    data.audio_inputs_count = inputChannels > 0 ? 1 : 0;
    data.audio_outputs_count = outputChannels > 0 ? 1 : 0;
    data.in_events = events.list();
    data.out_events = output.list();

    // data already holds the old value, so the plug-in sees the time at which this block starts.
    // After a block of 512 frames the next one starts 512 later, whatever status this one returns.
    steadyTime += frames;
    return clapPlugin->process (clapPlugin, &data);
}

void Plugin::flush (const InputEvents& events, OutputEvents& output)
{
    // During processing, parameter events travel with process, and CLAP does not allow a flush
    // alongside it, so the call is then ignored and output stays untouched.
    if (params != nullptr && !processing)
        params->flush (clapPlugin, events.list(), output.list());
}

bool Plugin::save (std::vector<std::uint8_t>& saved)
{
    saved.clear();

    if (state == nullptr)
        return false;

    // The plug-in may write its state in several pieces. Each is appended whole and reported as
    // fully written. If the save fails, saved can still hold the pieces that came before.
    clap_ostream stream{ &saved,
                         [] (const clap_ostream* s, const void* buffer,
                             std::uint64_t size) noexcept -> std::int64_t
                         {
                             auto& bytes = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
                             const auto* begin = static_cast<const std::uint8_t*> (buffer);
                             bytes.insert (bytes.end(), begin, begin + size);
                             return static_cast<std::int64_t> (size);
                         } };

    return state->save (clapPlugin, &stream);
}

bool Plugin::load (const void* data, std::size_t size)
{
    if (state == nullptr)
        return false;

    struct Reader
    {
        const std::uint8_t* data;
        std::size_t size, offset;
    } reader{ static_cast<const std::uint8_t*> (data), size, 0 };

    clap_istream stream{ &reader,
                         [] (const clap_istream* s, void* buffer,
                             std::uint64_t wanted) noexcept -> std::int64_t
                         {
                             auto& r = *static_cast<Reader*> (s->ctx);
                             // Hands out no more than is left: with 10 bytes and the offset at 8,
                             // a request for 4 gets 2, and the next gets 0, which is how a CLAP
                             // stream marks its end.
                             const auto count = std::min<std::uint64_t> (wanted, r.size - r.offset);
                             std::memcpy (buffer, r.data + r.offset, static_cast<std::size_t> (count));
                             r.offset += static_cast<std::size_t> (count);
                             return static_cast<std::int64_t> (count);
                         } };

    return state->load (clapPlugin, &stream);
}

void Plugin::idle (bool everyTimer)
{
    // The flag is cleared before the call, so a request made from within on_main_thread is kept
    // for the next idle.
    if (callbackRequested.exchange (false))
        clapPlugin->on_main_thread (clapPlugin);

    if (timerSupport != nullptr)
    {
        const auto now = std::chrono::steady_clock::now();
        // A timer's callback may register or unregister timers.
        const auto due = timers;

        for (const auto& timer : due)
        {
            // With a period of 30 ms and calls to idle at 20 and 50 ms after registering, the
            // timer fires at 50 and is next due at 80, as the period runs from the last firing.
            // everyTimer skips the wait.
            if (!everyTimer && now - timer.last < timer.period)
                continue;

            // Updates the live list, since due is a copy, and looks the timer up by ID because
            // earlier callbacks may have shifted or removed entries.
            for (auto& t : timers)
                if (t.id == timer.id)
                    t.last = now;

            timerSupport->on_timer (clapPlugin, timer.id);
        }
    }

    // processing is tested first so that a request made during processing stays pending until an
    // idle after it has stopped.
    if (!processing && flushRequested.exchange (false))
    {
        flushOutput.clear();
        // There is nothing to send. The flush gives the plug-in a chance to report its own
        // parameter changes, which land in flushOutput and replace those of the previous flush.
        const InputEvents none;
        flush (none, flushOutput);
    }
}

// Returns a copy, so the caller can read it while the plug-in goes on logging.
std::vector<LogEntry> Plugin::log() const
{
    const std::scoped_lock lock (logLock);
    return logEntries;
}

} // namespace quillmoor::clapHost
