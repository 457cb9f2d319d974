#pragma once
// The call transfer element (type 19): hands the caller on to one of a list of numbers, with
// dial attempts, announcements, the moment and the technique of the transfer.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tVermittelnElement : public tFieldElement<tVermittelnElement> {
public:
    static constexpr int Type = 19;
    explicit tVermittelnElement(tElementHost* owner) : tFieldElement(owner) {
        InitFields();
        SpeechRef = {EmptyExpression, 0};
    }
    TX_DESIGNER_CREATE(tVermittelnElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tVermittelnElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    // "$" and the value as 8 hexadecimal digits, as the dialog shows a flag set.
    static std::string HexFlags(int32_t value);

    tFileRef SpeechRef;  // a fixed name is held in double quotes
    std::string Numbers;
    std::string Msn;
    std::string Attempts;
    std::string AttemptsTime;
    std::string AttemptsBreak;
    std::string AlertTimeout;
    std::string HuntMask;
    std::string CallingSub;
    std::string CalledSub;
    std::string RedirNum;
    std::string RedirReason;
    std::string RedirType;
    tFileRef AttemptsSpeechRef;
    tFileRef HoldMusicRef;
    int32_t TransferMode = 1;  // 0 while the callee's phone rings, 1 once answered
    bool Exclusive = false;
    bool UseHoldMusic = false;
    bool LineHunt = false;
    tFileRef IntroRef;
    int32_t Technique = 0;
    std::string UserUser;
    int32_t Flags1 = 0;
    int32_t Flags2 = 3;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    // The announcement's lines: a quoted fixed name without its quotes, anything else as is.
    void WriteSpeech(std::ostream& out) const;
    bool ParseSpeech(const tTokens& t);
};

// Converts a flag set typed in a dialog (decimal or "$" hexadecimal); false when it is no
// integer, after telling the user which entry was refused.
bool TakeIntegerEntry(const tFileElement& element, const std::string& text, int32_t& value);
// Tells the user that an entry was refused (it is no integer, or holds a line break).
void RefuseEntry(const tFileElement& element, const std::string& text);

}  // namespace tavrix::designer
