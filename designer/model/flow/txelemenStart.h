#pragma once
// The start element (type 4): where a call enters the project, and the holder of the settings
// that concern the whole project. Its block also carries the project's database entries.
#include <memory>
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tStartElement : public tFieldElement<tStartElement> {
public:
    static constexpr int Type = 4;
    explicit tStartElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tStartElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tStartElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool Search(std::string_view Text) const override;
    bool AcceptsLink(int X, int Y, bool IsSource) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    bool IsEqual(const tElement* Other) const override;

    int32_t ShowProject = 0;  // 0 outputs shown always, 1 never
    tFileRef Speech;          // announcement at an unconnected output
    std::string GlobalVarFile;
    bool DllServerStart = false;
    bool TransferComplete = false;
    std::string TransferCompleteEvent;
    bool HoldRetrieve = false;
    std::string HoldRetrieveEvent;
    bool CallControl = false;
    std::string CallControlEvent;
    int32_t CallControlMask = -1;  // 1 CONNECT, 2 ALERT, 4 PROCEEDING
    std::string IntVar;
    std::string StrVar;
    bool DisableEvents = false;
    // Set only in a copy made of an element that belongs to a project: the project's database
    // list as it stood then. The dialog edits that list, so undoing the edit (Assign from the
    // copy) puts the list back, and a changed list makes the element differ from the copy.
    std::shared_ptr<const runtime::tDBParams> SavedDBParams;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    bool ParseDBParams(const tTokens& t);
    void WriteDBParams(std::ostream& out) const;
};

// Marks the database entries of the project that some element of its main list or of its
// groups names; only those are written.
void MarkUsedDBParams(tElementProject& project);

}  // namespace tavrix::designer
