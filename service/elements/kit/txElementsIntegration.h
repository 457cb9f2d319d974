#pragma once
// The integration elements as the project loader needs them (files, events, mail, FTP, HTTP,
// SQL, home-automation bus, pop-ups, ACD, comments): their types and the common keys. Their
// own parameters and run-time behaviour come with the element executors.
#include "txElementsCall.h"
#include "txElementsEvent.h"
#include "txElementsFile.h"
#include "txElementsFtp.h"   // "ftp_type"
#include "txElementsHttp.h"  // "http_type"
#include "txElementsN4H.h"    // "n4h_type"
#include "txElementsPop3.h"  // "pop3_type"
#include "txElementsPopUp.h"  // "popup_type"
#include "txElementsSmtp.h"  // "smtp_type"
#include "txElementsSql.h"   // "sql_type"
#include "txElementsSysFile.h"

namespace tavrix::service {

// The placeholders: they load, show the start status and pass control on.
class tPlaceholderElement : public tElement {
public:
    int32_t Start() override;

protected:
    // The reason of the project's end without a goto target.
    virtual const char* EndReason() const = 0;
};

// "exchange_type"; "action" is not read, so both values stay 0.
class tExchangeElement : public tPlaceholderElement {
public:
    TX_ELEMENT_CREATE(tExchangeElement)
    void CopyFrom(const tElement* Template) override;
    int32_t Action = 0;
    int32_t Value2 = 0;

protected:
    const char* EndReason() const override;
};

// "notes_type"; as the Exchange element.
class tNotesElement : public tPlaceholderElement {
public:
    TX_ELEMENT_CREATE(tNotesElement)
    void CopyFrom(const tElement* Template) override;
    int32_t Action = 0;
    int32_t Value2 = 0;

protected:
    const char* EndReason() const override;
};

// "acd_type"
class tACDElement : public tPlaceholderElement {
public:
    TX_ELEMENT_CREATE(tACDElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Action = 0;

protected:
    const char* EndReason() const override { return "acd/start/noout"; }
};

// "comment_type": reached in the flow it goes on like the placeholders.
class tKommentarElement : public tPlaceholderElement {
public:
    TX_ELEMENT_CREATE(tKommentarElement)

protected:
    const char* EndReason() const override { return "comment/start/noout"; }
};

}  // namespace tavrix::service
