#pragma once
// The DTMF menu element (type 3): one output per accepted key, an optional end output taken
// when no key came in time, and the error output. Also the key helpers the digit string shares.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "ElementDialogsVoice.h"
#include "txelemen.h"
#include "txelemenRow.h"

namespace tavrix::designer {

inline constexpr int DtmfKeyCount = 17;        // "0"-"9", "*", "#", "A"-"D", the fax tone "X"
inline constexpr int ConfirmedKeyCount = 16;   // the fax tone has no confirmation

// The key code of a one-character token in either case; -1 when it names no key.
int DtmfKeyCode(std::string_view token);
// A key character as the value of a key line: character 0 ("no key") stays empty.
std::string KeyValue(char key);

// The confirmation lines ("  c with 'name' folder") of the keys whose name is not empty.
void WriteConfirmations(std::ostream& out, const tConfirmationTable& table);
// The confirmation announcements a block's lines give. A new element starts from the
// settings' table; the writer leaves out an emptied entry, so an element read from a file holds
// only the entries of its lines, as the service reads them.
class tConfirmationLines {
public:
    // c "with" name folder: sets key c's entry (a c that is no key 0-15 is taken and changes
    // nothing); false when the line is no such line or the folder is no number.
    bool Parse(const tTokens& t, tConfirmationTable& table);
    // At the block's end: the keys without a line lose the settings' entry.
    void EndOfBlock(tConfirmationTable& table);

private:
    std::array<bool, ConfirmedKeyCount> read_{};
};

struct tDTMFData {
    std::array<bool, DtmfKeyCount> KeyEnabled{};
    std::array<tElement*, DtmfKeyCount> Targets{};
    std::array<int32_t, DtmfKeyCount> TargetIndexes{-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1, -1, -1, -1, -1};
    tFileRef Speech{EmptyExpression, 0};
    bool Confirm = false;
    tConfirmationTable Confirmations;
    int32_t EndMode = 0;  // 0 help announcement and again, 1 the end output
    std::string EndTime = "5";
    tFileRef EndSpeech;
    tFileRef ErrorSpeech;
    std::string MaxError = "3";
    std::string DtmfSense = "0";
    std::string WaveOffset = "0";
    bool WrongKeyCounts = true;
    bool operator==(const tDTMFData&) const = default;
};

class tDTMFElement : public tFileElement, public tDTMFData {
public:
    static constexpr int Type = 3;
    static constexpr int EndOutput = 17;  // HitOutput of the end output
    explicit tDTMFElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tDTMFElement)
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

    // The shown outputs, left to right: the enabled keys, then EndOutput in EndMode 1.
    std::vector<int> ShownOutputs() const;
    tOutputRow Row() const { return tOutputRow(*this, static_cast<int>(ShownOutputs().size())); }
    // The label of a shown output: the key character, "E" for the end output.
    static std::string Label(int output);

    int HitOutput = -1;  // output SetLink binds next: a key code, EndOutput, or -1

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    tConfirmationLines confirmationLines_;
    tElement*& LinkOf(int output) { return output == EndOutput ? NextElement : Targets[static_cast<size_t>(output)]; }
};

}  // namespace tavrix::designer
