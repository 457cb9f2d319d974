#pragma once
// The fax element (type 11): sends a document on a new connection, or sends and/or receives on
// the existing one. Sending and receiving both set gives it a send exit (the goto output) and
// a receive exit beside the error output.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tFaxElement : public tFieldElement<tFaxElement> {
public:
    static constexpr int Type = 11;
    explicit tFaxElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tFaxElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tFaxElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    void PaintLinks(tPaintCanvas& Canvas, bool Printing) override;
    bool Search(std::string_view Text) const override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    void SetLink(tElement* Target) override;
    bool RemoveLinkTo(const tElement* Target, bool Clear) override;
    void RemapLinks(const tElementMapping& Mapping) override;
    bool Edit(int X, int Y) override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    bool ParseParam(const tTokens& Tokens) override;
    bool ResolveLinks() override;

    bool TwoExits() const { return Send && Rec; }
    // Boxes of the two exits and their labels (two-exit mode).
    tRect ReceiveBox() const;
    tRect SendBox() const;
    tRect ReceiveLabelBox() const;
    tRect SendLabelBox() const;
    tPoint ReceiveConnectionStart() const;
    tPoint SendConnectionStart() const;
    static constexpr int Rates[] = {0, 2400, 4800, 7200, 9600, 14400};

    std::string Number;
    std::string Msn;
    std::string WaitTime;
    std::string Timeout;
    std::string Attempts;
    bool Switch = true;
    bool Ascii = false;
    tFileRef FaxFile;
    std::string StationId;
    std::string Headline;
    std::string SkipLines;
    std::string AlertTimeout;
    std::string RedirNum;
    std::string RedirReason;
    std::string RedirType;
    std::string CallingSub;
    std::string CalledSub;
    bool NoEcm = false;
    bool NoMr = false;
    bool NoMmr = false;
    bool FaxProgress = false;
    bool HighRes = true;
    bool RecHighRes = true;
    bool Send = true;
    bool Rec = false;
    tFileRef RecFile;
    int ReceiveGotoIndex = -1;
    tElement* ReceiveElement = nullptr;
    int OutputHit = 0;  // two-exit mode: 0 send, 1 receive, 2 error
    int32_t Convert = 0;
    int32_t Rate = 0;
    std::string UserUser;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
