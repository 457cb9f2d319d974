#pragma once
// The placeholder elements (Exchange, Notes, ACD, comments): they load, show the start status
// and pass control on.
#include "txElementsCall.h"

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
