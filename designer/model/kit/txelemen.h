#pragma once
// tFileElement: the base every element class derives from. It adds the error output, the
// project the element's file references resolve in, the element's block in the project file
// (frame and common lines) and the edit pattern every dialog follows.
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Diagramm.h"
#include "ElementDialogs.h"
#include "Tcoll.h"
#include "txelemenFields.h"

namespace tavrix::designer {

class tElementHost;
class tFileElement;
class tElementProject;
using tElementList = runtime::tObjList<tFileElement>;

// 0-based position of element in list; -1 when it is not there (or no list).
int IndexOfElement(const tElementList* list, const tElement* element);
// True when a stored name keeps a path inside the folder it is appended to.
bool NameStaysInside(std::string_view name);

class tFileElement : public tElement {
public:
    explicit tFileElement(tElementHost* owner) : Owner(owner) {}

    // Type number of the class (the factory's table); gives the block's keyword.
    virtual int ClassType() const = 0;

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    int HitTestOutput(int X, int Y, bool Unlink) override;
    void SetLink(tElement* Target) override;
    bool RemoveLinkTo(const tElement* Target, bool Clear) override;
    void RemapLinks(const tElementMapping& Mapping) override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    void PaintLinks(tPaintCanvas& Canvas, bool Printing) override;
    virtual void PaintErrorOutput(tPaintCanvas& Canvas, bool Printing);
    virtual void PaintErrorLink(tPaintCanvas& Canvas, bool Printing);

    // Writes the element's block; true = go on with the next element.
    virtual bool SaveToText(std::ostream& File, int Number) const;
    // One tokenised line of the element's block; true = taken. Never throws: a line whose
    // value does not convert is not taken.
    virtual bool ParseParam(const tTokens& Tokens);
    virtual void AfterLoad() {}
    virtual bool ResolveLinks();
    virtual int HitTestErrorOutput(int X, int Y, bool Unlink);
    // False for a class whose error output is neither drawn nor hit.
    virtual bool PaintsErrorOutput() const { return true; }
    // The name of the project's database entry (tDBParams) this element uses; "" for none.
    // The start element writes only the entries some element names.
    virtual std::string UsedDatabaseEntry() const { return ""; }

    // Full stored path of a reference in the project's folder lists; "" without a project or
    // for a folder outside the list (an explicit path).
    std::string WaveFileName(const tFileRef& Ref) const;
    std::string FaxFileName(const tFileRef& Ref) const;
    std::string DatabaseFileName(const tFileRef& Ref) const;

    // ---- Geometry of the error output ----------------------------------------------------
    int ErrW() const { return ErrorOutputPicture ? ErrorOutputPicture->Width : 0; }
    tPoint ErrorConnectorTopLeft() const { return {XPos + PicW(), YPos + PicH() / 2}; }
    tPoint ErrorGotoConnectionStart() const {
        return {XPos + PicW() + ErrW() / 2, YPos + PicH() / 2 + OutH() / 2};
    }
    bool InErrorOutputBox(int X, int Y) const;

    tElementList* Elements = nullptr;
    int GotoIndex = -1;
    const tPicture* ErrorOutputPicture = nullptr;
    int ErrorGotoIndex = -1;
    tElement* ErrorElement = nullptr;
    bool ErrorOutputHit = false;
    tElementProject* Project = nullptr;
    tElementHost* Owner = nullptr;
    bool StopOnDisconnect = false;

protected:
    // The class's own lines, between the common lines and "end".
    virtual void SaveOwnLines(std::ostream&) const {}
    // The name the common lines write.
    virtual const std::string& SavedName() const { return Name; }
    bool SameClass(const tElement* other) const { return other && typeid(*other) == typeid(*this); }
    std::unique_ptr<tFileElement> Snapshot() const;
    DialogProvider* Dialogs() const;
    void RecordChange(std::unique_ptr<tFileElement> snapshot);

    // The edit pattern: hit test; fill the dialog record; snapshot; show; on OK take the
    // record back (take answers false when the record cannot be converted: nothing was
    // changed); record an undo event when the element changed. True once the dialog was shown.
    template <class Dlg>
    bool EditWith(int X, int Y, Dlg& dlg, const std::function<void(Dlg&)>& fill,
                  const std::function<bool(const Dlg&)>& take);

    // Copies the file of the same reference from source's project into this element's, when
    // the two resolved paths differ and both stay inside their folders. Failures are ignored.
    void CopyWaveFileFrom(const tFileElement& source, const tFileRef& ref) const;
    // The same for a fax document in the fax folders.
    void CopyFaxFileFrom(const tFileElement& source, const tFileRef& ref) const;

    int LinkNumber(const tElement* target) const;
};

// A class whose own fields are listed in E::Fields(): assign, compare, search, save and parse
// come from the table. E calls InitFields() in its constructor. A new element class:
//   class tXElement : public tFieldElement<tXElement> {
//       static constexpr int Type = n;  explicit tXElement(tElementHost* o) : tFieldElement(o) { InitFields(); }
//       TX_DESIGNER_CREATE(tXElement)  int ClassType() const override { return Type; }
//       static std::span<const tField<tXElement>> Fields();  // the table, in line order
//   };
// overrides Edit (EditWith) and whatever its lines do beyond the table, and is registered in
// RegisterElementClasses.
template <class E, class Base = tFileElement>
class tFieldElement : public Base {
public:
    using Base::Base;

    void Assign(const tElement* Source, bool WithProject) override {
        Base::Assign(Source, WithProject);
        if (this->SameClass(Source)) AssignFields(self(), static_cast<const E&>(*Source), E::Fields());
    }
    bool IsEqual(const tElement* Other) const override {
        if (!Base::IsEqual(Other)) return false;
        return !this->SameClass(Other) || FieldsEqual(self(), static_cast<const E&>(*Other), E::Fields());
    }
    bool Search(std::string_view Text) const override {
        return SearchFields(self(), Text, E::Fields()) || Base::Search(Text);
    }
    bool ParseParam(const tTokens& Tokens) override {
        const bool common = Base::ParseParam(Tokens);
        size_t field = 0;
        if (!ParseFields(Tokens, self(), E::Fields(), &field)) return common;
        if (linesRead_.size() <= field) linesRead_.resize(field + 1);
        linesRead_[field] = true;
        return true;
    }
    void AfterLoad() override {
        Base::AfterLoad();
        ApplyMissing(self(), E::Fields(), linesRead_);
        linesRead_.clear();
    }

protected:
    void InitFields() { ApplyDefaults(self(), E::Fields()); }
    void SaveOwnLines(std::ostream& out) const override {
        Base::SaveOwnLines(out);
        WriteFields(out, self(), E::Fields());
    }

private:
    E& self() { return static_cast<E&>(*this); }
    const E& self() const { return static_cast<const E&>(*this); }
    std::vector<bool> linesRead_;  // of the block being read, by place in the table
};

#define TX_DESIGNER_CREATE(cls)                                                                 \
    std::unique_ptr<::tavrix::designer::tElement> Create() const override {                     \
        return std::make_unique<cls>(Owner);                                                    \
    }

// ---- The edit pattern ------------------------------------------------------------------------

template <class Dlg>
bool tFileElement::EditWith(int X, int Y, Dlg& dlg, const std::function<void(Dlg&)>& fill,
                            const std::function<bool(const Dlg&)>& take) {
    if (!HitTest(X, Y)) return false;
    DialogProvider* dialogs = Dialogs();
    if (!dialogs) return false;
    fill(dlg);
    std::unique_ptr<tFileElement> snapshot = Snapshot();
    if (dialogs->Execute(dlg) == tDialogResult::OK && take(dlg) && !IsEqual(snapshot.get()))
        RecordChange(std::move(snapshot));
    return true;
}

}  // namespace tavrix::designer
