#pragma once
// The digit-string element (type 7): reads a string of DTMF digits into a variable. Its end
// output, taken when the time runs out, can stand beside the goto output.
#include <string_view>

#include "ElementDialogsVoice.h"
#include "txelemen.h"
#include "txelemenRow.h"

namespace tavrix::designer {

struct tKetteData {
    tFileRef Speech{EmptyExpression, 0};
    std::string Variable;
    char DeleteKey = '*';
    char EndKey = '#';
    char CancelKey = 'a';
    bool Confirm = false;
    bool AbortWave = false;
    tConfirmationTable Confirmations;
    std::string MinCount = "0";
    std::string MaxCount = "0";
    tFileRef MinSpeech;
    tFileRef MaxSpeech;
    bool MaxEnd = false;
    std::string EndTime = "10";
    int32_t EndTimeType = 0;  // 0 after the announcement, 1 after the last key
    tFileRef EndSpeech;
    std::string MaxError = "3";
    bool UseEndOutput = false;
    tElement* EndElement = nullptr;
    int32_t EndGotoIndex = -1;
    std::string DtmfSense = "0";
    bool operator==(const tKetteData&) const = default;
};

class tKetteElement : public tFileElement, public tKetteData {
public:
    static constexpr int Type = 7;
    explicit tKetteElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tKetteElement)
    int ClassType() const override { return Type; }

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    void PaintLinks(tPaintCanvas& Canvas, bool Printing) override;
    void SetLink(tElement* Target) override;
    bool RemoveLinkTo(const tElement* Target, bool Clear) override;
    void RemapLinks(const tElementMapping& Mapping) override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    bool ResolveLinks() override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    void AfterLoad() override { confirmationLines_.EndOfBlock(Confirmations); }

    // With the end output on, the goto output and the end output side by side, labelled " " and "E".
    tBox GotoBox() const;
    tBox EndBox() const;
    tPoint GotoLinkStart() const;
    tPoint EndLinkStart() const;

    int HitOutput = 0;  // 0 goto, 1 end, 2 error

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    tConfirmationLines confirmationLines_;
};

}  // namespace tavrix::designer
