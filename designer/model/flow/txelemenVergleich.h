#pragma once
// The compare element (type 9): one output per integer expression ("J", then "0"-"10") and
// the N output, taken when no expression applies (its link is the goto link).
#include <array>
#include <string_view>

#include "txelemen.h"
#include "txelemenRow.h"

namespace tavrix::designer {

inline constexpr int CompareSlotCount = 12;

struct tVergleichData {
    int32_t ExpressionCount = 0;  // expressions read so far; the dialog's OK sets it too
    std::array<std::string, CompareSlotCount> Expressions{"0"};
    std::array<int32_t, CompareSlotCount> ThenGotoIndex{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<tElement*, CompareSlotCount> ThenElements{};
    bool operator==(const tVergleichData&) const = default;
};

class tVergleichElement : public tFileElement, public tVergleichData {
public:
    static constexpr int Type = 9;
    explicit tVergleichElement(tElementHost* owner) : tFileElement(owner) {}
    TX_DESIGNER_CREATE(tVergleichElement)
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
    bool SaveToText(std::ostream& File, int Number) const override;
    bool ParseParam(const tTokens& Tokens) override;

    // The filled slots, which always come first.
    int FilledSlots() const;
    // The row: the filled slots' outputs, then the N output.
    tOutputRow Row() const { return tOutputRow(*this, FilledSlots() + 1); }
    // Label of output k of the row (main messages 79 "J" and 80 "N").
    std::string Label(int k) const;

    int HitOutput = 0;  // output SetLink binds next: slot + 1, 0 for N, -1 for none

    static constexpr int MsgYes = 79;
    static constexpr int MsgNo = 80;

private:
    // The link of output k of the row.
    tElement*& LinkOfOutput(int k, int filled) {
        return k < filled ? ThenElements[static_cast<size_t>(k)] : NextElement;
    }
};

}  // namespace tavrix::designer
