#include "tools/AudioFileInput.h"

namespace tools
{
// Passes reads through and counts the bytes a read asked for and did not get. JUCE's readers fill
// what is missing with zeros and carry on, so this is how the real end of the data shows itself.
class AudioFileInput::Watch final : public juce::InputStream
{
public:
    explicit Watch (std::unique_ptr<juce::InputStream> streamToWatch)
        : stream (std::move (streamToWatch))
    {
    }

    int64_t missing = 0;

    juce::int64 getTotalLength() override { return stream->getTotalLength(); }
    bool isExhausted() override { return stream->isExhausted(); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return stream->setPosition (newPosition); }
    int read (void* destination, int bytes) override
    {
        const auto got = stream->read (destination, bytes);
        missing += bytes - std::max (got, 0);
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> stream;
};

namespace
{
// JUCE's readers allocate what a metadata chunk's header claims before reading it, so a lying
// size there costs gigabytes or a crash. Refuses such files; the audio chunk's own claim is
// checked later against the data that is really there.
std::string chunkId (const char (&id)[4])
{
    std::string text (id, 4);
    for (auto& c : text)
        if (c < ' ' || c > '~')
            c = '?';
    return text;
}

// The sample formats JUCE's WAV and AIFF readers decode; for any other they leave the buffer
// as it was (uninitialised memory) or read the bytes as another format.
bool readsFaithfully (const juce::AudioFormatReader& reader)
{
    if (reader.usesFloatingPointData)
        return reader.bitsPerSample == 32;
    return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24 ||
           reader.bitsPerSample == 32;
}

std::optional<juce::String> checkChunkSizes (juce::InputStream& stream)
{
    const auto fileSize = stream.getTotalLength();
    char id[4] {};
    if (stream.read (id, 4) != 4)
        return std::nullopt;
    const auto tag = chunkId (id);
    const auto bigEndian = tag == "FORM";
    if (! bigEndian && tag != "RIFF" && tag != "RF64" && tag != "BW64")
        return std::nullopt; // not a format this checks; the readers refuse it anyway
    stream.skipNextBytes (8);

    while (stream.getPosition() + 8 <= fileSize)
    {
        if (stream.read (id, 4) != 4)
            break;
        const auto chunk = chunkId (id);
        const auto size = (int64_t) (uint32_t) (bigEndian ? stream.readIntBigEndian() : stream.readInt());
        const auto end = stream.getPosition() + size + (size & 1);
        if (chunk == "data" || chunk == "SSND")
        {
            if (end > fileSize)
                break; // a lying audio chunk ends the file
        }
        else if (end > fileSize + 1)
        {
            return "its '" + juce::String (chunk).trimEnd() + "' chunk claims " + juce::String (size) +
                   " bytes, more than the file holds";
        }
        stream.setPosition (end);
    }
    return std::nullopt;
}
} // namespace

std::unique_ptr<AudioFileInput> AudioFileInput::open (const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot open " + name;
        return nullptr;
    }
    if (const auto damaged = checkChunkSizes (*stream))
    {
        error = "cannot read " + name + ": " + *damaged;
        return nullptr;
    }
    stream->setPosition (0);
    auto watch = std::make_unique<Watch> (std::move (stream));
    auto& watched = *watch;

    // Only formats whose readers fetch whole frames straight from the file: measureLength() counts on it.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (watch)));
    if (reader == nullptr)
    {
        error = "cannot read " + name + ": not a WAV or AIFF file this tool can decode";
        return nullptr;
    }
    if (reader->numChannels < 1 || reader->numChannels > maxChannels)
    {
        error = name + " has " +
                (reader->numChannels > 0xffff ? juce::String ("an impossible number of")
                                              : juce::String (reader->numChannels)) +
                " channels; this tool reads 1 to " + juce::String (maxChannels);
        return nullptr;
    }
    if (! readsFaithfully (*reader))
    {
        error = name + " has " + juce::String (reader->bitsPerSample) + "-bit " +
                (reader->usesFloatingPointData ? "floating-point" : "integer") +
                " samples; this tool reads 8, 16, 24 or 32-bit integer and 32-bit floating-point samples";
        return nullptr;
    }
    if (! (reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate))
    {
        error = name + " has a sample rate of " + juce::String (reader->sampleRate) + " Hz; this tool takes " +
                juce::String (lowestRate, 0) + " to " + juce::String (highestRate, 0) + " Hz";
        return nullptr;
    }

    std::unique_ptr<AudioFileInput> input (new AudioFileInput (std::move (reader), watched, file));
    if (input->length <= 0)
    {
        error = name + " holds no audio" +
                (input->claimed > 0 ? " (its header claims " + juce::String (input->claimed) + " samples)"
                                    : juce::String());
        return nullptr;
    }
    return input;
}

AudioFileInput::AudioFileInput (std::unique_ptr<juce::AudioFormatReader> readerToUse,
                                Watch& watchToUse,
                                juce::File fileRead)
    : reader (std::move (readerToUse))
    , watch (watchToUse)
    , file (std::move (fileRead))
    , rate (reader->sampleRate)
    , claimed (reader->lengthInSamples)
{
    length = measureLength();
}

AudioFileInput::~AudioFileInput() = default;

int64_t AudioFileInput::measureLength()
{
    if (claimed <= 0)
        return 0;

    // Whether frame k is all there. The data runs on from its start, so the frames that are form
    // an unbroken run from 0 and a binary search finds its end in a few dozen one-frame reads.
    std::array<int, maxChannels> frame {};
    std::array<int*, maxChannels> pointers {};
    for (size_t c = 0; c < pointers.size(); ++c)
        pointers[c] = &frame[c];
    const auto present = [&] (int64_t k)
    {
        watch.missing = 0;
        return reader->read (pointers.data(), (int) reader->numChannels, k, 1, false) && watch.missing == 0;
    };

    if (present (claimed - 1))
        return claimed;
    int64_t low = 0, high = claimed - 1; // frames below low are present, frame high is not
    while (low < high)
    {
        const auto middle = low + (high - low) / 2;
        if (present (middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool AudioFileInput::foldTo (int channels)
{
    folder = ChannelFolder::create (layout(), channels);
    outputChannels = channels;
    return folder.has_value();
}

const juce::String& AudioFileInput::foldDescription() const
{
    static const juce::String none;
    return folder ? folder->description() : none;
}

std::optional<juce::String> AudioFileInput::read (float* const* destination, int count)
{
    jassert (folder && position + count <= length);
    scratch.setSize ((int) reader->numChannels, count, false, false, true);
    watch.missing = 0;
    if (! reader->read (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), position, count) ||
        watch.missing > 0)
        return "reading " + file.getFullPathName() + " failed: it ended early or changed during the render";
    position += count;

    folder->apply (scratch.getArrayOfReadPointers(), destination, count);
    if (copy != nullptr)
        return copy->write (destination, outputChannels, count);
    return std::nullopt;
}
} // namespace tools
