#pragma once
// Speech recognition: the word element (type 20) stores one recognised word in a variable,
// the word branch (type 21) leaves through one of up to 32 word exits, painted in one row
// under its picture, or through an end exit when the time runs out.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "txelemen.h"

namespace tavrix::designer {

// The reaction time as the parameter dialog shows it: a text that is no integer gives 500.
int ReactTimeForDialog(const std::string& reactTime);

class tWortErkennenElement : public tFieldElement<tWortErkennenElement> {
public:
    static constexpr int Type = 20;
    explicit tWortErkennenElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tWortErkennenElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tWortErkennenElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool ParseParam(const tTokens& Tokens) override;
    bool Edit(int X, int Y) override;

    std::string DtmfActivation;
    tFileRef SpeechRef;
    tFileRef SignalRef;
    tFileRef Signal2Ref;
    std::string Variable;
    std::string Context;
    std::string WordListVar;
    std::vector<std::string> Words;
    bool DynamicWords = false;
    int32_t Timeout = 5;
    tFileRef TimeoutHelpRef;
    int32_t Border = 0;
    tFileRef ErrorHelpRef;
    int32_t MaxError = 3;
    bool BargeIn = false;
    bool DelSpace = false;
    bool EchoCancel = false;
    std::string DtmfSense;
    std::string WaveOffset;
    std::string ReactTime;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

class tWortVerzweigungElement : public tFieldElement<tWortVerzweigungElement> {
public:
    static constexpr int Type = 21;
    static constexpr int WordCount = 32;
    static constexpr int EndExit = 32;  // HitOutput of the end exit
    static constexpr size_t MaxWordLength = 32;
    static constexpr int LabelHeight = 16;  // label box and font height at zoom 100
    static constexpr int RowGap = 32;       // from the picture's bottom to the outputs

    explicit tWortVerzweigungElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tWortVerzweigungElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tWortVerzweigungElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool ParseParam(const tTokens& Tokens) override;
    bool ResolveLinks() override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    void PaintLinks(tPaintCanvas& Canvas, bool Printing) override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    void SetLink(tElement* Target) override;
    bool RemoveLinkTo(const tElement* Target, bool Clear) override;
    void RemapLinks(const tElementMapping& Mapping) override;
    bool Edit(int X, int Y) override;

    // One exit shown under the picture, in diagram units (boxes include both edges).
    struct tExit {
        int Number = 0;      // word number, or EndExit
        std::string Label;   // "0"-"9", "a"-"v", "E"
        int Left = 0, Top = 0, Right = 0, Bottom = 0;            // the output picture
        int LabelLeft = 0, LabelTop = 0, LabelRight = 0, LabelBottom = 0;
        tPoint LinkStart;
        tElement* Target = nullptr;
    };
    // The exits shown, left to right: the non-empty words by number, then the end exit when
    // the time-out leaves through it. The painter and the hit tests share this row.
    std::vector<tExit> ShownExits() const;
    static std::string ExitLabel(int number);

    tFileRef SpeechRef;
    tFileRef SignalRef;
    tFileRef Signal2Ref;
    std::string Context;
    int32_t Timeout = 5;
    tFileRef TimeoutHelpRef;
    int32_t TimeoutType = 0;  // 1: the time-out leaves through the end exit
    int32_t ErrorType = 0;
    int32_t Border = 0;
    tFileRef ErrorHelpRef;
    int32_t MaxError = 3;
    bool BargeIn = false;
    bool EchoCancel = false;
    std::array<std::string, WordCount> Words{};
    std::array<int32_t, WordCount> DtmfMasks{};
    std::array<tElement*, WordCount> Targets{};
    std::array<int32_t, WordCount> TargetIndexes{};
    int HitOutput = 0;  // -1 none, 0-31 a word exit, EndExit
    std::string DtmfSense;
    std::string WaveOffset;
    std::string ReactTime;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    bool ParseWordLine(const tTokens& t);
};

}  // namespace tavrix::designer
