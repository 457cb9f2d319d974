#pragma once
// The call and media elements as the project loader needs them: each class with its type, the
// fields the service reads or writes, the parameter lines that fill them and its copy. Their
// run-time behaviour comes with the element executors.
#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "txElement.h"
#include "txElementsCore.h"

namespace tavrix::service {

// An element class whose loading needs nothing beyond the common keys.
#define TX_ELEMENT_SHELL(cls)                                                                  \
    class cls : public tElement {                                                              \
    public:                                                                                    \
        TX_ELEMENT_CREATE(cls)                                                                 \
    };

// An element class that never consumes an event on the receive thread.
#define TX_ELEMENT_SHELL_NO_PREVIEW(cls)                                                       \
    class cls : public tElement {                                                              \
    public:                                                                                    \
        TX_ELEMENT_CREATE(cls)                                                                 \
        bool PreviewLineEvent(uint16_t) override { return false; }                             \
    };


// "group_begin_type": read like a start element, but never a project's start.
class tGruppenAnfangElement : public tstartelement {
public:
    TX_ELEMENT_CREATE(tGruppenAnfangElement)
    int32_t Start() override;
};

// e as a project's start: a start element that is no group's begin element (that class derives
// from the start element, and one may stand before the start element in a main list).
inline tstartelement* AsProjectStart(tElement& e) {
    auto* start = dynamic_cast<tstartelement*>(&e);
    return start && !dynamic_cast<tGruppenAnfangElement*>(&e) ? start : nullptr;
}

// "project_type"
class tProjektElement : public tElement {
public:
    TX_ELEMENT_CREATE(tProjektElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    int32_t Start() override;

    std::string IntParam = "0";
    std::string StrParam = EmptyExpression;
    std::string ProjectFile;  // relative to the data directory
    std::string ProjectName;  // the designer's display name; kept, not read
};

// "return_type"
class tRuecksprungElement : public tElement {
public:
    TX_ELEMENT_CREATE(tRuecksprungElement)
    int32_t Start() override;
};


// "ext_event_type"
class tExtEventElement : public tElement {
public:
    TX_ELEMENT_CREATE(tExtEventElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    int32_t Start() override;

    std::string EventId;  // as written
    std::string IntVar;
    std::string StrVar;
    bool DisableEvents = false;
};

// "connecting_type": answers, rejects, deflects, alerts or connects early an offered call.
class tAnnehmenElement : public tElement {
public:
    tAnnehmenElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tAnnehmenElement)
    bool HandlesDisconnectItself() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;

    enum : uint8_t { Reject = 0, Accept = 1, Deflect = 2, Alert = 3, EarlyConnect = 4 };
    std::string Number = EmptyExpression;
    std::string Cause = "2";
    std::string Msn = EmptyExpression;
    std::string ConnectedNum = EmptyExpression;
    uint8_t Mode = Accept;
    int32_t DeflectType = 0;
    int32_t InfoType = 0;
    int32_t NtDest = 0;
    int32_t NtOrig = 0;
    int32_t NtCalled = 0;

private:
    void Answer();
    void RejectCall();
    void DeflectCall();
    void AlertCall();
    void ConnectEarly();
};

// "disconn_type": where the line goes when the caller hangs up.
class tAufgelegtElement : public tElement {
public:
    TX_ELEMENT_CREATE(tAufgelegtElement)
    bool HandlesDisconnectItself() const override { return true; }
    int32_t Start() override;
};

// "exec_type": starts a program and goes on at once.
class tExecElement : public tElement {
public:
    TX_ELEMENT_CREATE(tExecElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    std::string Expression;
    bool Interactive = false;  // no desktop to choose here: read and kept only
};

// "text_type": writes up to five lines to a text file.
class tTextElement : public tElement {
public:
    TX_ELEMENT_CREATE(tTextElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    void Stop() override;

    std::array<std::string, 5> Lines{};
    bool Append = false;
    bool KeepExtension = false;
    tFileRef File = EmptyExpressionRef();

    // The values taken on the engine thread, written by the worker.
    struct tWrite;

private:
    void Finish(const tWrite& w);

    std::unique_ptr<kit::tWorkerHandOff> handOff_;
    std::shared_ptr<tWrite> write_;
};

// "group_type": runs one of the project's groups.
class tGruppeElement : public tElement {
public:
    TX_ELEMENT_CREATE(tGruppeElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    int32_t GroupNumber = -1;
};

// "group_end_type": its next element is the one after the group element that ran the group.
class tGruppenEndeElement : public tElement {
public:
    TX_ELEMENT_CREATE(tGruppenEndeElement)
    bool ResolveLinks() override { return false; }
    int32_t Start() override;
};

// The program element's command line split as Windows programs split theirs: the program
// name up to a blank (or between quotes), then arguments separated by blanks or tabs, where
// quotes group, "" inside quotes is one quote, and backslashes are literal unless they stand
// before a quote (2n give n and the quote acts, 2n+1 give n and a literal quote).
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace tavrix::service
