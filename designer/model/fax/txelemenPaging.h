/*
 * Declares a step whose settings are plain public members, tied to their file keys by the table
 * from Fields(). The constructor initialises them through that table, ParseParam reads lines the
 * base does not accept, and Edit passes the values through a dialog.
 */
#pragma once
// Designer side of the paging element: holds the settings of each way to reach someone
// (ringing, tones, a paging centre, SMS) and writes the block the service reads.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tPagingElement : public tFieldElement<tPagingElement> {
public:
    static constexpr int Type = 23;
    // InitFields has to be called in this body: while the base constructor runs, the members below
    // do not exist yet, and their own initialisers would overwrite anything set earlier.
    explicit tPagingElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tPagingElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tPagingElement>> Fields();

    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    int32_t PagingKind = 0;
    std::string Attempts;
    std::string AttemptTime;
    std::string AttemptWait;
    std::string AlertTimeout;
    std::string Msn;
    std::string UserUser;
    bool NoBChannel = false;
    std::string TextDest;
    std::string TextData;
    std::string TextVar;
    std::string CallingSub;
    std::string CalledSub;
    std::string RedirNum;
    std::string RedirReason;
    std::string RedirType;
    int32_t SmsFunction = 0;
    std::string Pdu;
    std::string SmsId;
    std::string RingSubscriber;
    std::string DtmfAccess;
    std::string DtmfDigits;
    std::string DtmfMark;
    std::string DtmfSpace;
    std::string DtmfMessage;
    // The table's default is 30, not this zero; the same goes for PagMaxChars.
    int32_t DtmfMaxChars = 0;
    std::string PagAccess;
    std::string PagSubscriber;
    std::string PagMessage;
    int32_t PagMaxChars = 0;
    std::string PagUserName;
    std::string PagPassword;
    int32_t PagService = 0;
    int32_t PagProtocol = 0;
    // Holds the position in the dialog's list, not a speed; the table's default is position 5.
    int32_t PagBaudRate = 0;
    int32_t PagDataBits = 0;
    int32_t PagParity = 0;
    int32_t PagStopBits = 0;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;
};

}  // namespace tavrix::designer
