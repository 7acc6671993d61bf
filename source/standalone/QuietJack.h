#pragma once

namespace quillmoor::standalone
{

/** While one lives, libjack's own error and information messages are dropped. JUCE's probe for a
    JACK server opens a client at every start, and without a server libjack prints half a dozen
    lines ("Cannot connect to server socket...") on stderr before the application can say what is
    wrong. Afterwards libjack prints them again. Without libjack it does nothing. */
class QuietJack final
{
public:
    QuietJack();
    ~QuietJack();

    QuietJack (const QuietJack&) = delete;
    QuietJack& operator= (const QuietJack&) = delete;

private:
    void* library = nullptr; // never closed: see the destructor
    using SetFunction = void (*) (void (*) (const char*));
    SetFunction setError = nullptr, setInfo = nullptr;
};

} // namespace quillmoor::standalone
