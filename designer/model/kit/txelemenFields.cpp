/*
 * Turns field values into lines of the project file and tests whether a tokenised line belongs to
 * a given key and form. The two halves must agree: the token count and the "=" that FormTokens and
 * HasEquals state for a form have to match what FieldLine and FileRefLine produce, or a saved line
 * is not taken when it is read again.
 */
#include "txelemenFields.h"

#include "ParserVars.h"

namespace tavrix::designer {

std::string OneLine(std::string_view value) {
    std::string s(value);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string QuotedValue(std::string_view value) { return runtime::EscapeProjectString(OneLine(value)); }

bool IsPlainToken(std::string_view text) {
    // An empty text is refused because, unquoted, it would leave only the key on the line.
    return !text.empty() && text.find_first_of(" \t'\\=\r\n") == std::string_view::npos;
}

void WriteLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

bool TryParseInt(const std::string& token, int32_t& value) {
    try {
        // The assignment happens only once ParseInt has returned, so a failed conversion leaves
        // value as it was.
        value = runtime::ParseInt(token);
        return true;
    } catch (const runtime::tFormatError&) {
        return false;
    }
}

int FormTokens(tLineForm form) {
    switch (form) {
    case tLineForm::Quoted:
    case tLineForm::Int:
    case tLineForm::Raw: return 3;
    case tLineForm::QuotedBlank:
    case tLineForm::QuotedGlued:
    case tLineForm::IntBlank:
    case tLineForm::RawBlank: return 2;
    case tLineForm::FileRef: return 4;
    case tLineForm::FileRefBlank: return 3;
    case tLineForm::IntQuoted: return 2;
    case tLineForm::Flag: return 1;
    }
    return 0;
}

bool HasEquals(tLineForm form) {
    return form == tLineForm::Quoted || form == tLineForm::Int || form == tLineForm::Raw ||
           form == tLineForm::FileRef;
}

bool MatchesLine(const tTokens& t, const char* key, tLineForm form, bool more, tKeyCase keyCase) {
    const size_t n = static_cast<size_t>(FormTokens(form));
    // The count is checked before a token is read, so the indexes used below exist. FileRef needs
    // 4 tokens: a line of 5 is taken only when more is set.
    if (more ? t.size() < n : t.size() != n) return false;
    // Only the token is lowered, so under tKeyCase::Lower a table key with a capital letter would
    // never match.
    const bool keyOk = keyCase == tKeyCase::Exact ? t[0] == key : runtime::LowerAscii(t[0]) == key;
    return keyOk && (!HasEquals(form) || t[1] == "=");
}

std::string FieldLine(const char* key, tLineForm form, const std::string& text) {
    const std::string k = std::string("  ") + key;
    switch (form) {
    case tLineForm::QuotedBlank: return k + " '" + QuotedValue(text) + "'";
    // An empty text glued to the key would read back as the key alone: it stands apart.
    case tLineForm::QuotedGlued: return text.empty() ? k + " ''" : k + "'" + QuotedValue(text) + "'";
    case tLineForm::Raw: return k + "=" + OneLine(text);
    case tLineForm::RawBlank:
        return IsPlainToken(text) ? k + " " + text : k + " '" + QuotedValue(text) + "'";
    default: return k + "='" + QuotedValue(text) + "'";
    }
}

std::string FieldLine(const char* key, tLineForm form, int32_t value) {
    if (form == tLineForm::IntQuoted) return std::string("  ") + key + " '" + std::to_string(value) + "'";
    return std::string("  ") + key + (form == tLineForm::IntBlank ? " " : "=") + std::to_string(value);
}

std::string FileRefLine(const char* key, const tFileRef& ref, tLineForm form) {
    const char* open = form == tLineForm::FileRefBlank ? " '" : "='";
    return std::string("  ") + key + open + QuotedValue(ref.Name) + "' " + std::to_string(ref.Folder);
}

bool ContainsNoCase(std::string_view value, std::string_view text) {
    // An empty text would be found in every value; here it counts as no hit.
    if (text.empty()) return false;
    return runtime::UpperAscii(value).find(runtime::UpperAscii(text)) != std::string::npos;
}

}  // namespace tavrix::designer
