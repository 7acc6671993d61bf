#include "keeper/LoopResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if QUILLMOOR_HAS_LIBSAMPLERATE
#include <samplerate.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Context fed before and after a layer, taken round the loop; both converters' filters reach
// less far than this.
constexpr long padding = 512;
constexpr long chunkLength = 4096;

/** A converter fed in pieces: output sample j stands for input time j / ratio - delay(). */
class StreamConverter
{
public:
    virtual ~StreamConverter() = default;

    virtual void reset (double ratio) = 0;

    /** Consumes some of the input and writes some output: {input used, output written}. */
    virtual std::pair<long, long> process (const float* input, long numInput, float* output, long numOutput,
                                           bool endOfInput) = 0;

    /** How far the output lags the input, in input samples. */
    virtual double delay() const = 0;
};

#if QUILLMOOR_HAS_LIBSAMPLERATE
class LibsamplerateConverter final : public StreamConverter
{
public:
    LibsamplerateConverter()
    {
        int error = 0;
        state = src_new (SRC_SINC_BEST_QUALITY, 1, &error);
    }

    ~LibsamplerateConverter() override
    {
        if (state != nullptr)
            src_delete (state);
    }

    bool isValid() const noexcept { return state != nullptr; }

    void reset (double newRatio) override
    {
        ratio = newRatio;
        src_reset (state);
        // Without this the converter would glide to the ratio from the one it had.
        src_set_ratio (state, ratio);
    }

    std::pair<long, long> process (const float* input, long numInput, float* output, long numOutput,
                                   bool endOfInput) override
    {
        SRC_DATA data{};
        data.data_in = input;
        data.data_out = output;
        data.input_frames = numInput;
        data.output_frames = numOutput;
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = ratio;

        if (src_process (state, &data) != 0)
            return { 0, 0 };

        return { data.input_frames_used, data.output_frames_gen };
    }

    double delay() const override { return 0.0; }

private:
    SRC_STATE* state = nullptr;
    double ratio = 1.0;
};
#endif

class JuceWindowedSincConverter final : public StreamConverter
{
public:
    void reset (double ratio) override
    {
        speed = 1.0 / ratio;
        interpolator.reset();
    }

    std::pair<long, long> process (const float* input, long numInput, float* output, long numOutput,
                                   bool endOfInput) override
    {
        // Each output takes in at most one sample more than speed says; at the end, zeros follow.
        auto count =
            endOfInput ? numOutput
                       : std::min (numOutput, static_cast<long> (static_cast<double> (numInput - 1) / speed));

        if (count <= 0)
            return { 0, 0 };

        const auto used = interpolator.process (speed, input, output, static_cast<int> (count),
                                                static_cast<int> (numInput), 0);
        return { std::min (numInput, static_cast<long> (used)), count };
    }

    double delay() const override
    {
        return static_cast<double> (juce::WindowedSincInterpolator::getBaseLatency());
    }

private:
    juce::WindowedSincInterpolator interpolator;
    double speed = 1.0;
};

std::unique_ptr<StreamConverter> makeConverter (LoopResampler::Converter wanted)
{
#if QUILLMOOR_HAS_LIBSAMPLERATE
    if (wanted != LoopResampler::Converter::juceWindowedSinc)
    {
        auto library = std::make_unique<LibsamplerateConverter>();

        if (library->isValid())
            return library;
    }
#endif
    juce::ignoreUnused (wanted);
    return std::make_unique<JuceWindowedSincConverter>();
}

long modulo (long value, long size) noexcept
{
    const auto r = value % size;
    return r < 0 ? r + size : r;
}

/** Resamples one layer, played round and round, into destination (newLength samples) and the
    continuation after it (extra samples). source may lie under destination: the samples are
    written only where they have been read already, except the layer's first ones, which the
    end of the feed reads again and so come from a copy taken first. */
bool resampleLayer (StreamConverter& converter, const float* source, long length, float* destination,
                    long newLength, float* continuation, long extra, double ratio,
                    const std::atomic<bool>* cancel)
{
    converter.reset (ratio);

    const auto tail = padding + static_cast<long> (std::ceil (converter.delay())) + 64;
    const auto total = padding + length + tail;
    const std::vector<float> head (source, source + std::min (length, tail + 1));
    const auto headCount = static_cast<long> (head.size());

    const auto first =
        static_cast<long> (std::ceil ((static_cast<double> (padding) + converter.delay()) * ratio));
    const auto wanted = first + newLength + extra;

    std::array<float, chunkLength> input{};
    std::array<float, chunkLength> output{};
    long staged = 0, used = 0, fed = 0, produced = 0;
    bool starved = true;

    while (produced < wanted)
    {
        if (cancel != nullptr && cancel->load())
            return false;

        // What the converter left is kept at the front, and more of the feed follows it.
        if ((used == staged || starved) && fed < total)
        {
            std::copy (input.begin() + used, input.begin() + staged, input.begin());
            staged -= used;
            used = 0;
            const auto more = std::min (chunkLength - staged, total - fed);

            for (long i = 0; i < more; ++i)
            {
                const auto k = modulo (fed + i - padding, length);
                input[static_cast<std::size_t> (staged + i)] =
                    k < headCount ? head[static_cast<std::size_t> (k)] : source[k];
            }

            staged += more;
            fed += more;
        }

        const bool end = fed == total;
        const auto [consumed, generated] =
            converter.process (input.data() + used, staged - used, output.data(), chunkLength, end);
        used += consumed;
        starved = consumed == 0 && generated == 0;

        for (long g = 0; g < generated; ++g)
        {
            const auto j = produced + g - first;

            if (j >= 0 && j < newLength)
                destination[j] = output[static_cast<std::size_t> (g)];
            else if (j >= newLength && j < newLength + extra)
                continuation[j - newLength] = output[static_cast<std::size_t> (g)];
        }

        produced += generated;

        // A converter that gives nothing more at the end of its input has given all it has.
        if (end && consumed == 0 && generated == 0)
            break;
    }

    for (auto j = std::max (0l, produced - first); j < newLength; ++j)
        destination[j] = 0.0f;

    return true;
}
} // namespace

bool LoopResampler::hasLibsamplerate() noexcept
{
#if QUILLMOOR_HAS_LIBSAMPLERATE
    return true;
#else
    return false;
#endif
}

std::int64_t LoopResampler::lengthAt (std::int64_t length, double fromRate, double toRate) noexcept
{
    return std::max (std::int64_t{ 1 }, static_cast<std::int64_t> (
                                            std::llround (static_cast<double> (length) * toRate / fromRate)));
}

bool LoopResampler::resample (looper::LoopImage& image, double newRate, std::int64_t longestLoop,
                              float fadeSeconds, Converter wanted, const std::atomic<bool>* cancel)
{
    if (image.isEmpty() || image.sampleRate <= 0.0 || newRate <= 0.0 || image.sampleRate == newRate)
    {
        image.sampleRate = newRate;
        return true;
    }

    const auto storeLength = 2 * longestLoop;
    const auto fromRate = image.sampleRate;
    std::array<std::int64_t, looper::LoopImage::maxLayers> fullLengths{};
    std::array<std::int64_t, looper::LoopImage::maxLayers> newLengths{};

    for (std::size_t k = 0; k < image.numLayers; ++k)
    {
        fullLengths[k] = lengthAt (image.layers[k].length, fromRate, newRate);
        newLengths[k] = std::min (fullLengths[k], longestLoop);
    }

    // The oldest layers leave until the rest fits the store.
    std::size_t firstKept = 0;
    const auto newTotalFrom = [&] (std::size_t from)
    {
        std::int64_t total = 0;

        for (auto k = from; k < image.numLayers; ++k)
            total += newLengths[k];

        return total;
    };

    while (firstKept < image.heard && newTotalFrom (firstKept) > storeLength)
        ++firstKept;

    const auto keptFrom = image.offsetOf (firstKept);
    const auto oldTotal = image.totalLength() - keptFrom;
    const auto newTotal = newTotalFrom (firstKept);

    if (newTotal > storeLength)
    {
        image.clear();
        return true;
    }

    // Going up, the material moves to the store's end and is read from there while the new
    // samples are written from its start; going down both start at the start.
    const auto sourceBase = newTotal > oldTotal ? storeLength - oldTotal : std::int64_t{ 0 };
    const auto converter = makeConverter (wanted);
    const auto fadeSamples =
        static_cast<std::int64_t> (std::ceil (static_cast<double> (fadeSeconds) * newRate));
    std::vector<float> continuation;

    for (int c = 0; c < image.channels; ++c)
    {
        auto& samples = image.samples[static_cast<std::size_t> (c)];

        if (static_cast<std::int64_t> (samples.size()) < storeLength)
            samples.resize (static_cast<std::size_t> (storeLength), 0.0f);

        auto* base = samples.data();
        std::memmove (base + sourceBase, base + keptFrom,
                      static_cast<std::size_t> (oldTotal) * sizeof (float));

        std::int64_t from = sourceBase;
        std::int64_t to = 0;

        for (auto k = firstKept; k < image.numLayers; ++k)
        {
            const auto length = image.layers[k].length;
            const auto newLength = newLengths[k];
            const auto cut = newLength < fullLengths[k];
            const auto seam = cut ? std::min (fadeSamples, newLength / 2) : std::int64_t{ 0 };
            continuation.assign (static_cast<std::size_t> (seam), 0.0f);

            if (!resampleLayer (*converter, base + from, static_cast<long> (length), base + to,
                                static_cast<long> (newLength), continuation.data(), static_cast<long> (seam),
                                static_cast<double> (fullLengths[k]) / static_cast<double> (length), cancel))
            {
                image.clear();
                return false;
            }

            // What would have followed the cut fades into the beginning.
            for (std::int64_t j = 0; j < seam; ++j)
            {
                const auto a = static_cast<float> (seam - j) / static_cast<float> (seam + 1);
                base[to + j] = a * continuation[static_cast<std::size_t> (j)] + (1.0f - a) * base[to + j];
            }

            from += length;
            to += newLength;
        }

        std::fill (base + newTotal, base + storeLength, 0.0f);
    }

    std::size_t n = 0;

    for (auto k = firstKept; k < image.numLayers; ++k)
        image.layers[n++] = { image.layers[k].type, newLengths[k] };

    image.heard -= firstKept;
    image.numLayers = n;
    image.sampleRate = newRate;
    return true;
}
