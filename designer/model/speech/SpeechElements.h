#pragma once
// Text to speech (type 30) and background music (type 31): two elements with the goto and
// error outputs only, whose file references are written without "=".
#include <span>
#include <string>
#include <string_view>

#include "txelemen.h"

namespace tavrix::designer {

// A memo's text as one line: each line break (CR LF, LF or CR) becomes one blank.
std::string MemoAsLine(std::string_view memo);

class tTTSElement : public tFieldElement<tTTSElement> {
public:
    static constexpr int Type = 30;
    explicit tTTSElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tTTSElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tTTSElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Src = 0;  // 0 text file, 1 string expression
    int32_t Dst = 1;  // 0 wave file, 1 on the line
    tFileRef SrcFile;  // misc folder list
    std::string SrcExpr;
    tFileRef DstFile;  // wave folder list
    std::string Language;
    std::string Voice;
    std::string Context;
    std::string Speed;
    std::string Pitch;
    std::string Volume;
    std::string Pause;
    int32_t Format = 0;    // 0 ANSI, 1 OEM
    int32_t Generate = 0;  // 0 normal, 1 spelled, 2 word by word
    bool Parse = true;
    tFileRef DictFile;  // 0 project, 1 common
};

class tHintergrundElement : public tFieldElement<tHintergrundElement> {
public:
    static constexpr int Type = 31;
    explicit tHintergrundElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tHintergrundElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tHintergrundElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0 on, 1 off
    tFileRef WaveFile;   // wave folder list
    int32_t Volume = 0;  // reduction step 0-3
};

}  // namespace tavrix::designer
