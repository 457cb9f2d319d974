#pragma once
// The integration elements as the project loader needs them (files, events, mail, FTP, HTTP,
// SQL, home-automation bus, pop-ups, ACD, comments): their types and the common keys. Their
// own parameters and run-time behaviour come with the element executors.
#include "txElementsCall.h"

namespace tavrix::service {

TX_ELEMENT_SHELL(tDateiElement)      // "fileio_type"
TX_ELEMENT_SHELL(tEreignisElement)   // "act_event_type"
TX_ELEMENT_SHELL(tSMTPElement)       // "smtp_type"
TX_ELEMENT_SHELL(tPOP3Element)       // "pop3_type"
TX_ELEMENT_SHELL(tFTPElement)        // "ftp_type"
TX_ELEMENT_SHELL(tN4HElement)        // "n4h_type"
TX_ELEMENT_SHELL(tExchangeElement)   // "exchange_type"
TX_ELEMENT_SHELL(tNotesElement)      // "notes_type"
TX_ELEMENT_SHELL(tHTTPElement)       // "http_type"
TX_ELEMENT_SHELL(tSQLElement)        // "sql_type"
TX_ELEMENT_SHELL(tKommentarElement)  // "comment_type"
TX_ELEMENT_SHELL(tSysFileElement)    // "sysfile_type"
TX_ELEMENT_SHELL(tPopUpElement)      // "popup_type"
TX_ELEMENT_SHELL(tACDElement)        // "acd_type"

}  // namespace tavrix::service
