#pragma once
// The record element (type 2): records the caller into a wave file, after an optional
// announcement and signal tone, ended by time, silence or a key.
#include <string_view>

#include "txelemen.h"

namespace tavrix::designer {

struct tWaveInData {
    std::string Comment = EmptyExpression;
    tFileRef Speech{EmptyExpression, 0};
    tFileRef WaveFile{EmptyExpression, 1};
    bool Append = false;
    tFileRef Signal;
    bool MaxTimeOn = false;
    std::string MaxTime = "30";
    std::string Precut = "0";
    int32_t Format = 0;  // 0 G.711, 1 PCM 16 bit
    bool Silence = false;
    bool SilenceCut = false;
    int32_t SilenceTime = 3;
    char EndKey = '#';  // a key, '-' none, '?' any; character 0 from an empty value is none too
    int32_t DtmfCut = 100;
    std::string DtmfSense = "0";
    bool EarlyRec = false;
    bool operator==(const tWaveInData&) const = default;
};

class tWaveInElement : public tFileElement, public tWaveInData {
public:
    static constexpr int Type = 2;
    explicit tWaveInElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tWaveInElement)
    int ClassType() const override { return Type; }

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    // The key box's item of a key (17 none, 18 any, -1 no selection) and back.
    static int KeyItem(char key);
    static char KeyOfItem(int item);

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
