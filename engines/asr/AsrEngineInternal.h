#pragma once
// What the recogniser part (AsrEngine.cpp) and the context store (AsrContextStore.cpp) of
// libtavrix-asr.so share; nothing here is exported.
#include <cstdint>
#include <string>

// A context handle the recognisers accept (an error code below 200 when the database is unknown);
// german: its words are German ones.
int32_t asrRegisterContext(int32_t database, const std::string& name, bool german = false);
bool asrForgetContext(int32_t context);
// The name a database was opened with and its pronunciation dictionary.
bool asrDatabaseOf(int32_t database, std::string& name, std::string& dict);
// The German pronunciations of a database, empty when it offers no German.
std::string asrGermanDictionary(int32_t database);
// Whether the pronunciation dictionary in that file has the word (read once per file).
bool asrDictionaryHas(const std::string& dict, const std::string& word);
