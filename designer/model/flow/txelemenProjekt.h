#pragma once
// The sub-project call element (type 26), which runs another project and comes back, and the
// return element (type 27), which ends a sub-project.
#include <functional>
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tProjektElement : public tFieldElement<tProjektElement> {
public:
    static constexpr int Type = 26;
    static constexpr int EnterKey = 13;
    // Opens a project file; FullPath false: FileName is relative to the data folder.
    using tOpenProject = std::function<void(const std::string& FileName, bool FullPath)>;

    // The hook opens projects with the owner's loader.
    explicit tProjektElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tProjektElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tProjektElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool Edit(int X, int Y) override;
    bool KeyDown(int Key) override;

    std::string ProjectFile;  // folder\file.trx relative to the data folder
    std::string ProjectName;
    tOpenProject OnOpenProject;
    std::string IntParam;
    std::string StrParam;
};

class tRuecksprungElement : public tFileElement {
public:
    static constexpr int Type = 27;
    static constexpr int NameMessage = 33;
    using tFileElement::tFileElement;
    TX_DESIGNER_CREATE(tRuecksprungElement)
    int ClassType() const override { return Type; }

    // Only the error output exists: the goto output is neither drawn, hit nor hinted.
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    bool ParseParam(const tTokens& Tokens) override;
};

}  // namespace tavrix::designer
