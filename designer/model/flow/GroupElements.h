#pragma once
// The three classes that make a group work: the group element in the main diagram that calls
// a group (type 16), and the group's entry (type 18) and exit (type 17) in the group's list.
#include <functional>

#include "txelemenStart.h"

namespace tavrix::designer {

class tGruppenObj;

class tGruppeElement : public tFileElement {
public:
    static constexpr int Type = 16;
    explicit tGruppeElement(tElementHost* owner) : tFileElement(owner) {}
    TX_DESIGNER_CREATE(tGruppeElement)
    int ClassType() const override { return Type; }

    void Assign(const tElement* Source, bool WithProject) override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    bool PaintsErrorOutput() const override { return false; }
    bool Edit(int X, int Y) override;
    bool KeyDown(int Key) override;
    bool ParseParam(const tTokens& Tokens) override;
    void PaintName(tPaintCanvas& Canvas, bool Printing) override;

    // What painting shows: the group's name (taken into the element's own) when bound.
    const std::string& ShownName();

    int32_t GroupNumber = -1;  // position of the called group; complemented while deleted
    // Opens the window of group GroupNumber, selecting element SelectIndex (-1 none).
    std::function<bool(tGruppeElement& Sender, int GroupNumber, int SelectIndex)> OnOpenGroup;
    tGruppenObj* Group = nullptr;  // not owned

protected:
    void SaveOwnLines(std::ostream& out) const override;
    // A bound element writes its group's current name, even when no paint took it over yet.
    const std::string& SavedName() const override;
};

// The group's entry: a start element without dialog that writes only its common lines.
class tGruppenAnfangElement : public tStartElement {
public:
    static constexpr int Type = 18;
    using tStartElement::tStartElement;
    TX_DESIGNER_CREATE(tGruppenAnfangElement)
    int ClassType() const override { return Type; }

    bool Edit(int, int) override { return false; }
    bool SaveToText(std::ostream& File, int Number) const override;
    bool ParseParam(const tTokens& Tokens) override;
};

// The group's exit: no outputs, never linked, no dialog.
class tGruppenEndeElement : public tFileElement {
public:
    static constexpr int Type = 17;
    using tFileElement::tFileElement;
    TX_DESIGNER_CREATE(tGruppenEndeElement)
    int ClassType() const override { return Type; }

    int HitTestOutput(int, int, bool) override { return 0; }
    bool HintTargetAt(int, int, bool) override { return false; }
    void SetLink(tElement*) override { NextElement = nullptr; }
    bool RemoveLinkTo(const tElement*, bool) override { return false; }
    void RemapLinks(const tElementMapping&) override {}
    bool Edit(int, int) override { return false; }
    bool ResolveLinks() override { return true; }
    bool PaintsErrorOutput() const override { return false; }
    // Nothing leaves the exit: no connector, no line.
    void PaintOutputs(tPaintCanvas&, bool) override {}
    void PaintLinks(tPaintCanvas&, bool) override {}
    bool ParseParam(const tTokens& Tokens) override;
};

}  // namespace tavrix::designer
