#pragma once
// The basic element classes built so far: play (type 1) and hang-up (type 5).
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

// Plays its announcement, then the file or files of its file expression.
class tWaveOutElement : public tFieldElement<tWaveOutElement> {
public:
    static constexpr int Type = 1;
    explicit tWaveOutElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tWaveOutElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tWaveOutElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool Edit(int X, int Y) override;

    tFileRef Speech;    // the announcement (wave folder list)
    tFileRef WaveFile;  // a string expression naming the file(s), and its folder
};

// Ends the call after Timeout seconds.
class tRufBeendenElement : public tFieldElement<tRufBeendenElement> {
public:
    static constexpr int Type = 5;
    explicit tRufBeendenElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tRufBeendenElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tRufBeendenElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Timeout = 3;
};

}  // namespace tavrix::designer
