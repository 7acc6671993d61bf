/*
 * Loads WAV files into float sample buffers, writes such buffers out as float WAV, and synthesises
 * test signals from nothing but a rate and a length. Loading is a chain of refusals: the header's
 * encoding, channels, rate and length are checked first, then JUCE's reader is opened and its own
 * idea of the length goes through the same check, and only then is the buffer allocated. A refusal
 * leaves its reason in the caller's error string. Writing to a file goes through the stream
 * overload, so both give the same bytes.
 */
#include "AudioFiles.h"

#include "wav/WavLayout.h"
#include "wav/WavWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace quillmoor::render
{

namespace
{
const char* const readable = "WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit float are read";

// What a file that is no WAV file is, told by its first bytes, or nothing.
const char* kindOfOtherFile (const juce::File& file)
{
    // Zero-filled, so that a file shorter than 12 bytes, or one that can't be opened, compares
    // against zeros and matches no signature.
    char start[12]{};
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    stream.read (start, sizeof start);
    const auto begins = [&start] (const char* magic)
    { return std::memcmp (start, magic, std::strlen (magic)) == 0; };
    // Plain char may be signed, where a 0xff byte would read as -1 and never equal 0xff.
    const auto byte = [&start] (int i) { return static_cast<unsigned char> (start[i]); };

    if (begins ("fLaC"))
        return "a FLAC file";

    if (begins ("OggS"))
        return "an Ogg file";

    // FORM opens other kinds of file too; the type stands after the four-byte size, at offset 8.
    if (begins ("FORM") &&
        (std::memcmp (start + 8, "AIFF", 4) == 0 || std::memcmp (start + 8, "AIFC", 4) == 0))
        return "an AIFF file";

    // An MP3 without an ID3 tag starts at a frame, whose first eleven bits are set: 0xff 0xfb
    // matches, since 0xfb & 0xe0 is 0xe0.
    if (begins ("ID3") || (byte (0) == 0xff && (byte (1) & 0xe0) == 0xe0))
        return "an MP3 file";

    return nullptr;
}

// The encoding a WAV file's header names, for a file that is not read.
juce::String encodingOf (const wav::Layout& layout)
{
    switch (layout.encoding)
    {
        case 1:
            return juce::String (layout.bitsPerSample) + "-bit PCM";
        case 2:
            return "Microsoft ADPCM";
        case 3:
            return juce::String (layout.bitsPerSample) + "-bit float";
        case 6:
            return "A-law";
        case 7:
            return "mu-law";
        case 0x11:
            return "IMA ADPCM";
        case 0x31:
            return "GSM 6.10";
        case 0x50:
        case 0x55:
            return "MPEG audio";
        default:
            return "the encoding numbered 0x" + juce::String::toHexString (layout.encoding);
    }
}

// Float is read at 32 bits only; a 64-bit float file is refused, and encodingOf() names it in the
// message.
bool isReadable (const wav::Layout& layout)
{
    const auto bits = layout.bitsPerSample;
    return (layout.encoding == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
           (layout.encoding == 3 && bits == 32);
}
} // namespace

// Gives nullopt with the reason in error; on success error is left as it was.
std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "is a directory";
        return std::nullopt;
    }

    if (!file.existsAsFile())
    {
        error = "no such file";
        return std::nullopt;
    }

    // The header is checked against the file and the limits before anything is allocated for
    // its samples; JUCE's reader only parses it.
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    const auto layout = wav::readLayout (stream);

    if (!layout)
    {
        const auto* other = kindOfOtherFile (file);
        error = (other != nullptr ? juce::String ("is ") + other : juce::String ("not a readable WAV file")) +
                "; " + readable;
        return std::nullopt;
    }

    if (!isReadable (*layout))
    {
        error = "is a WAV file of " + encodingOf (*layout) + "; " + readable;
        return std::nullopt;
    }

    if (layout->channels < 1 || layout->channels > 2)
    {
        error = "has " + juce::String (layout->channels) + " channels; 1 or 2 are needed";
        return std::nullopt;
    }

    if (layout->sampleRate < lowestRate || layout->sampleRate > highestRate)
    {
        error = "its sample rate " + juce::String (layout->sampleRate) + " is outside " +
                juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz";
        return std::nullopt;
    }

    const auto fileBytes = static_cast<std::uint64_t> (file.getSize());

    // What the header claims against what follows it, in the header's own terms and then in the
    // reader's, which need not agree with a header that lies.
    const auto checkLength = [&] (std::uint64_t claimed, std::uint64_t frameBytes)
    {
        // The comparison keeps the unsigned subtraction from wrapping when the data would start
        // past the file's end. A partial last frame isn't counted: 1044 bytes with data at 44 and
        // 4-byte frames hold 250. frameBytes must not be 0.
        const auto held = fileBytes > layout->dataOffset ? (fileBytes - layout->dataOffset) / frameBytes : 0;

        if (claimed > held)
        {
            error = "could not be read to its end (its header claims " + juce::String (claimed) +
                    " samples, the file holds " + juce::String (held) + ")";
            return false;
        }

        // The limit counts samples per channel, not time, so a higher rate allows a shorter file.
        // It also keeps the length within the int that the buffer's size is cast to.
        if (claimed > static_cast<std::uint64_t> (maximumLength))
        {
            error = "lasts " + juce::String (static_cast<double> (claimed) / layout->sampleRate, 1) +
                    " s; at most " + juce::String (maximumLength) +
                    " samples (10 minutes at 48 kHz) are rendered";
            return false;
        }

        if (claimed == 0)
        {
            error = "holds no audio";
            return false;
        }

        return true;
    };

    // Bits are rounded up to whole bytes: 16-bit stereo gives 2 * (23 / 8) = 4. This packed size
    // stands in when the header's block size is 0 or too small.
    const auto headerFrameBytes =
        std::max<std::uint64_t> (layout->blockAlign, layout->channels * ((layout->bitsPerSample + 7u) / 8u));

    if (headerFrameBytes == 0)
    {
        error = juce::String ("not a readable WAV file; ") + readable;
        return std::nullopt;
    }

    if (!checkLength (layout->dataBytes / headerFrameBytes, headerFrameBytes))
        return std::nullopt;

    juce::WavAudioFormat format;
    // The reader owns the released stream; the true has the stream deleted if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (file.createInputStream().release(), true));

    // Fewer than 8 bits would make the frame size below 0 and divide by it, and a negative length
    // would turn huge when cast to unsigned.
    if (reader == nullptr || reader->numChannels != layout->channels || reader->bitsPerSample < 8 ||
        reader->lengthInSamples < 0)
    {
        error = juce::String ("not a readable WAV file; ") + readable;
        return std::nullopt;
    }

    if (!checkLength (static_cast<std::uint64_t> (reader->lengthInSamples),
                      static_cast<std::uint64_t> (reader->numChannels * (reader->bitsPerSample / 8))))
        return std::nullopt;

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (static_cast<int> (reader->numChannels),
                           static_cast<int> (reader->lengthInSamples));

    // Integer samples are converted to float here; the two flags ask for both the left and the
    // right channel.
    if (!reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
    {
        error = "could not be read to its end";
        return std::nullopt;
    }

    return audio;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               juce::String& error)
{
    // Opening empties an existing file, so its old contents are gone even if the writing then
    // fails.
    std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);

    if (!stream.is_open())
    {
        error = "cannot be written";
        return false;
    }

    if (!writeWav (stream, samples, sampleRate))
    {
        error = "could not be written to its end";
        return false;
    }

    return true;
}

// The rate is cut to whole hertz for the header: 44100.5 becomes 44100.
bool writeWav (std::ostream& stream, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    return wav::writeFloat (stream, samples.getArrayOfReadPointers(), samples.getNumChannels(),
                            static_cast<std::uint64_t> (samples.getNumSamples()),
                            static_cast<std::uint32_t> (sampleRate));
}

// Any kind but "sine" gives the phrase. The phrase writes channel 0 unconditionally, so at least
// one channel is needed, and channels past the second stay silent.
juce::AudioBuffer<float> generateSignal (const juce::String& kind, int channels, juce::int64 length,
                                         double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (length));
    buffer.clear();
    const auto twoPi = juce::MathConstants<double>::twoPi;

    if (kind == "sine")
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Peaks at 0.5 in the first channel and 0.4 in the others, so that left and right can
            // be told apart.
            const auto value = 0.5 * std::sin (twoPi * 220.0 * i / sampleRate);

            for (int channel = 0; channel < channels; ++channel)
                buffer.setSample (channel, i, static_cast<float> (value * (channel == 0 ? 1.0 : 0.8)));
        }

        return buffer;
    }

    // A minor pentatonic phrase, one note every 375 ms, each a decaying tone with two overtones.
    static constexpr double notes[] = { 57, 60, 62, 64, 67, 69, 67, 64 };
    // 18000 samples at 48 kHz. It is a divisor below, so the rate must be high enough for at least
    // 1.
    const auto step = static_cast<int> (0.375 * sampleRate);
    const auto attack = 0.002 * sampleRate;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto index = i / step;
        // Time restarts with each note, so phase and envelope both begin at 0: at 48 kHz, sample
        // 40000 is 4000 samples into the note at index 2.
        const auto t = static_cast<double> (i % step);
        // Note numbers are MIDI's, with 69 at 440 Hz; 57 is an octave lower, 220 Hz.
        const auto frequency = 440.0 * std::pow (2.0, (notes[index % 8] - 69.0) / 12.0);
        const auto phase = twoPi * frequency * t / sampleRate;
        // A linear rise over 2 ms avoids a click at the start; the decay leaves about a tenth by
        // the note's end, exp(-2.25).
        const auto envelope = std::min (1.0, t / attack) * std::exp (-6.0 * t / sampleRate);
        // 1.75 is the sum of the three weights, which keeps the tone within 0.3.
        const auto tone = 0.3 * envelope *
                          (std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase)) /
                          1.75;
        // Notes alternate sides: 0.35 gives gains of 1.3 left and 0.7 right, 0.65 the reverse. The
        // gains add up to 2, so the channels' average is the mono tone.
        const auto pan = index % 2 == 0 ? 0.35 : 0.65;

        buffer.setSample (0, i, static_cast<float> (tone * (channels == 1 ? 1.0 : 2.0 * (1.0 - pan))));

        if (channels > 1)
            buffer.setSample (1, i, static_cast<float> (tone * 2.0 * pan));
    }

    return buffer;
}

} // namespace quillmoor::render
