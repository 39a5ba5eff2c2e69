#pragma once

namespace vandrel {

// The short click that goes with the in-app notice of a new message. Playing is best effort:
// where no audio output exists nothing is heard and nothing fails.
class ClickSound {
public:
    virtual ~ClickSound() = default;
    virtual void play() = 0;
};

// A click that is never heard.
class SilentClickSound final : public ClickSound {
public:
    void play() override {}
};

} // namespace vandrel
