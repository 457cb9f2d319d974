#pragma once
// A short sound on the computer's own speaker, started without waiting (the ring signal of a
// number entry, a preview in the programs). Servers seldom have a sound device, so the silent
// player is the default; a configured player program stands in for the system's sound call.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

class SignalSound {
public:
    virtual ~SignalSound() = default;
    // Stops what this player still plays, then starts `file`; returns at once.
    virtual Status play(const std::string& file) = 0;
    virtual void stop() = 0;
};

std::unique_ptr<SignalSound> makeSilentSignalSound();
// Runs `command` with the file as its last argument (no shell); a newer play or stop() ends the
// previous program.
std::unique_ptr<SignalSound> makeProcessSignalSound(std::vector<std::string> command);
// From a setting: empty = silent, otherwise a command line split at blanks (e.g. "aplay -q").
std::unique_ptr<SignalSound> makeSignalSound(std::string_view commandLine);

}  // namespace tavrix::platform
