#pragma once
// The miscellaneous element (type 29): one of fourteen assorted actions (outputs, wait, fax and
// wave file tools, log files, audio ports); the parameters of all of them are kept.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tGemischtElement : public tFieldElement<tGemischtElement> {
public:
    static constexpr int Type = 29;
    static constexpr int MsgWarning = 73;
    static constexpr int MsgOneActionOnly = 75;
    explicit tGemischtElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tGemischtElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tGemischtElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    // Blocks of older designers have no action line: a wait becomes the action, or the user
    // is told that the block did two things.
    void AfterLoad() override;

    // The wait line as written: "  wait 'n'" for whole seconds, else "  wait2 '...'"; "" for
    // the default.
    std::string WaitLine() const;

    int32_t Action = 0;  // 0-13
    std::string StatusOut;
    std::string StandardOut;
    std::string ExtendedOut;
    std::string ProjectOut;
    std::string DebugOut;
    std::string WaitTime = "1000";  // milliseconds (an expression)
    std::string PagesVar;
    std::string ResolutionVar;
    std::string Volume;
    std::string DurationVar;
    std::string CommentVar;
    std::string SnapshotFile;
    std::string NewDuration;
    std::string SoundLine;
    std::string SoundInPort;
    int32_t SoundInAction = 0;  // 0 unchanged, 1 disconnect, 2 connect
    std::string SoundOutPort;
    int32_t SoundOutAction = 0;
    std::string TempLogLine;
    tFileRef SffToTiffFile;
    tFileRef SffPagesFile;
    tFileRef SffResFile;
    tFileRef WavLenFile;
    tFileRef WavNewLenFile;
    tFileRef WavVolFile;
    tFileRef WavPlayFile;
    tFileRef ConvSrcFile;
    tFileRef ConvTarFile;
    bool SffDelete = false;
    bool ConvGetVar = false;
    bool WaitForResult = false;
    tFileRef SffPrintFile;
    std::string SffPrinter;
    bool ActionRead = false;  // an action, scinaction or scoutaction line was read
    bool MultiTiff = false;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
