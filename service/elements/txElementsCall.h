#pragma once
// The call and media elements as the project loader needs them: each class with its type, the
// fields the service reads or writes, the parameter lines that fill them and its copy. Their
// run-time behaviour comes with the element executors.
#include <cstdint>
#include <string>

#include "txElement.h"
#include "txElementsCore.h"

namespace tavrix::platform {
class SharedLibrary;
}

namespace tavrix::service {

// The open desktop-database table of a table element (the table layer defines it).
class tDbfTable;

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

TX_ELEMENT_SHELL_NO_PREVIEW(tFaxElement)          // "send_fax_type"
TX_ELEMENT_SHELL(tVorleseElement)                 // "read_type"
TX_ELEMENT_SHELL(tExecElement)                    // "exec_type"
TX_ELEMENT_SHELL(tTextElement)                    // "text_type"
TX_ELEMENT_SHELL(tGruppeElement)                  // "group_type"
TX_ELEMENT_SHELL(tAufgelegtElement)               // "disconn_type"
TX_ELEMENT_SHELL(tHintergrundElement)             // "background_type"
TX_ELEMENT_SHELL(tKonferenzElement)               // "conference_type"
TX_ELEMENT_SHELL(tGruppenEndeElement)             // "group_end_type"
TX_ELEMENT_SHELL_NO_PREVIEW(tVermittelnElement)   // "calltransfer_type"
TX_ELEMENT_SHELL_NO_PREVIEW(tPagingElement)       // "paging_type"
TX_ELEMENT_SHELL(tParkenElement)                  // "parking_type"
TX_ELEMENT_SHELL(tRuecksprungElement)             // "return_type"
TX_ELEMENT_SHELL(tAnnehmenElement)                // "connecting_type"
TX_ELEMENT_SHELL(tTTSElement)                     // "tts_type"

// "database_type"
class tDatenbankElement : public tElement {
public:
    TX_ELEMENT_CREATE(tDatenbankElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    tFileRef TableFile;  // Folder 0/1 pick a project database folder; 2 means Name holds the full path
    std::string Alias;
    tDbfTable* Table = nullptr;  // the line's open table (not copied)
};

// "group_begin_type": read like a start element, but never a project's start.
class tGruppenAnfangElement : public tstartelement {
public:
    TX_ELEMENT_CREATE(tGruppenAnfangElement)
};

// What the two word elements share: the speech-recognition context they use.
class tWordContextElement : public tElement {
public:
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool PreviewLineEvent(uint16_t) override { return false; }

    std::string Context;  // empty = none
};

// "word_type"
class tWortErkennenElement : public tWordContextElement {
public:
    TX_ELEMENT_CREATE(tWortErkennenElement)
};

// "word_branch_type"
class tWortVerzweigungElement : public tWordContextElement {
public:
    TX_ELEMENT_CREATE(tWortVerzweigungElement)
};

// "dll_type"
class tDLLElement : public tElement {
public:
    TX_ELEMENT_CREATE(tDLLElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    std::string DllName;                         // as written in the project
    platform::SharedLibrary* Module = nullptr;   // not owned; none when loading failed
    int32_t LoadError = 0;                       // error code of a failed load
};

// "project_type"
class tProjektElement : public tElement {
public:
    TX_ELEMENT_CREATE(tProjektElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    std::string ProjectFile;  // relative to the data directory
};

// "misc_type"
class tGemischtElement : public tElement {
public:
    TX_ELEMENT_CREATE(tGemischtElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    int32_t Action = 0;
};

// "ext_event_type"
class tExtEventElement : public tElement {
public:
    TX_ELEMENT_CREATE(tExtEventElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;

    std::string EventId;  // as written
    std::string IntVar;
    std::string StrVar;
    bool DisableEvents = false;
};

}  // namespace tavrix::service
