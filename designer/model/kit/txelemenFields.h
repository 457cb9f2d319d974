#pragma once
// Field tables: one table per element class lists its own fields with the line each one is
// stored in, and five generic routines drive the class's save, parse, copy, compare and
// search from it. Quirks stay in the class as overrides around the generic part.
//
// Line forms (two leading blanks as written; the key is compared lower-cased unless the field
// says exact):
//   Quoted       key='text'          3 tokens
//   QuotedBlank  key 'text'          2 tokens
//   QuotedGlued  key'text'           2 tokens
//   FileRef      key='name' folder   4 tokens (a tFileRef)
//   Int          key=n               3 tokens
//   IntBlank     key n               2 tokens
//   Flag         key                 1 token, written when set
//   Raw          key=text            3 tokens, text neither quoted nor escaped
//   RawBlank     key text            2 tokens, text as it is when it is one plain token, else
//                                    quoted and escaped (both read back as the same token)
//   FileRefBlank key 'name' folder   3 tokens (a tFileRef)
//   IntQuoted    key 'n'             2 tokens (a flag is written '1' or '0', always)
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "txRecDef.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

using tTokens = std::vector<std::string>;
using runtime::tFileRef;

// `""`: the empty expression, the default of most text fields.
inline constexpr const char* EmptyExpression = "\"\"";

// A string literal of the expression language: a double quote at either end. Only such a
// fixed name says which file an element will use; any other expression is decided at run time.
inline bool IsStringLiteral(std::string_view expression) {
    return expression.size() >= 2 && expression.front() == '"' && expression.back() == '"';
}
// The text between the quotes of a string literal.
inline std::string LiteralText(std::string_view literal) {
    return std::string(literal.substr(1, literal.size() - 2));
}

// ---- Writer helpers ----------------------------------------------------------------------
// A value as it may stand inside a line: a line break would end the line (and could start a
// forged block), so CR and LF become blanks.
std::string OneLine(std::string_view value);
// OneLine, then EscapeProjectString: a value between apostrophes.
std::string QuotedValue(std::string_view value);
// True when text reads back as one token written without quotes.
bool IsPlainToken(std::string_view text);
// text + CR LF.
void WriteLine(std::ostream& out, std::string_view text);

// ---- Reader helpers ----------------------------------------------------------------------
// The integer of a token; false (value untouched) when it is none.
bool TryParseInt(const std::string& token, int32_t& value);

enum class tLineForm {
    Quoted, QuotedBlank, QuotedGlued, FileRef, Int, IntBlank, Flag, Raw, RawBlank, FileRefBlank, IntQuoted
};
// When a field's line is written.
enum class tWriteRule {
    Always,
    UnlessEmptyText,        // text (or file name) not empty
    UnlessEmptyExpression,  // text (or file name) not `""`
    UnlessDefault,          // value differs from the default
};
enum class tKeyCase { Lower, Exact };

template <class E>
struct tField {
    using Member = std::variant<std::string E::*, int32_t E::*, bool E::*, tFileRef E::*>;
    const char* Key;
    tLineForm Form;
    Member Value;
    tWriteRule Written = tWriteRule::Always;
    const char* TextDefault = "";  // text, or a file reference's name
    int32_t IntDefault = 0;        // integer, flag (non-zero = set) or a file reference's folder
    bool MoreTokens = false;       // a longer line is taken too (the extra tokens are ignored)
    tKeyCase KeyCase = tKeyCase::Lower;
    int SearchOrder = -1;  // place among the searched fields; -1 = not searched
    size_t MaxLength = 0;  // text cut to this many bytes when read or edited; 0 = no limit
    // A text (or a file reference's name) that a block without the line holds, where the
    // service reads such a block otherwise than the default; nullptr = the default.
    const char* Missing = nullptr;
};

// ---- Non-template core -------------------------------------------------------------------
int FormTokens(tLineForm form);
bool HasEquals(tLineForm form);
// True when the tokens are a line of this key and form (count, key, "=").
bool MatchesLine(const tTokens& t, const char* key, tLineForm form, bool more, tKeyCase keyCase);
std::string FieldLine(const char* key, tLineForm form, const std::string& text);
std::string FieldLine(const char* key, tLineForm form, int32_t value);
std::string FileRefLine(const char* key, const tFileRef& ref, tLineForm form = tLineForm::FileRef);
bool ContainsNoCase(std::string_view value, std::string_view upperText);

// ---- The five routines -------------------------------------------------------------------

template <class E>
void ApplyDefaults(E& e, std::span<const tField<E>> fields) {
    for (const tField<E>& f : fields) {
        std::visit(
            [&](auto m) {
                using V = std::remove_cvref_t<decltype(e.*m)>;
                if constexpr (std::is_same_v<V, std::string>) e.*m = f.TextDefault;
                else if constexpr (std::is_same_v<V, int32_t>) e.*m = f.IntDefault;
                else if constexpr (std::is_same_v<V, bool>) e.*m = f.IntDefault != 0;
                else e.*m = tFileRef{f.TextDefault, f.IntDefault};
            },
            f.Value);
    }
}

namespace detail {
inline bool TextWritten(tWriteRule rule, const std::string& v, const char* def) {
    switch (rule) {
    case tWriteRule::Always: return true;
    case tWriteRule::UnlessEmptyText: return !v.empty();
    case tWriteRule::UnlessEmptyExpression: return v != EmptyExpression;
    case tWriteRule::UnlessDefault: return v != def;
    }
    return true;
}
}  // namespace detail

template <class E>
void WriteFields(std::ostream& out, const E& e, std::span<const tField<E>> fields) {
    for (const tField<E>& f : fields) {
        std::visit(
            [&](auto m) {
                const auto& v = e.*m;
                using V = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    if (detail::TextWritten(f.Written, v, f.TextDefault))
                        WriteLine(out, FieldLine(f.Key, f.Form, v));
                } else if constexpr (std::is_same_v<V, int32_t>) {
                    if (f.Written != tWriteRule::UnlessDefault || v != f.IntDefault)
                        WriteLine(out, FieldLine(f.Key, f.Form, v));
                } else if constexpr (std::is_same_v<V, bool>) {
                    if (f.Form == tLineForm::IntQuoted) WriteLine(out, FieldLine(f.Key, f.Form, v ? 1 : 0));
                    else if (v) WriteLine(out, std::string("  ") + f.Key);
                } else {
                    const bool written = f.Written == tWriteRule::UnlessDefault
                                             ? v.Name != f.TextDefault || v.Folder != f.IntDefault
                                             : detail::TextWritten(f.Written, v.Name, f.TextDefault);
                    if (written) WriteLine(out, FileRefLine(f.Key, v, f.Form));
                }
            },
            f.Value);
    }
}

// True when one of the fields took the line, whose place in the table goes to taken. A value
// that does not convert takes nothing.
template <class E>
bool ParseFields(const tTokens& t, E& e, std::span<const tField<E>> fields, size_t* taken = nullptr) {
    for (const tField<E>& f : fields) {
        if (taken) *taken = static_cast<size_t>(&f - fields.data());
        if (!MatchesLine(t, f.Key, f.Form, f.MoreTokens, f.KeyCase)) continue;
        const std::string& value = t[HasEquals(f.Form) ? 2 : 1];
        const size_t max = f.MaxLength ? f.MaxLength : std::string::npos;
        bool took = false;
        std::visit(
            [&](auto m) {
                auto& v = e.*m;
                using V = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    v = value.substr(0, max);
                    took = true;
                } else if constexpr (std::is_same_v<V, int32_t>) {
                    took = TryParseInt(value, v);
                } else if constexpr (std::is_same_v<V, bool>) {
                    int32_t n = 1;
                    if ((took = f.Form != tLineForm::IntQuoted || TryParseInt(value, n))) v = n != 0;
                } else {
                    int32_t folder = 0;
                    const std::string& folderToken = t[HasEquals(f.Form) ? 3 : 2];
                    if ((took = TryParseInt(folderToken, folder))) v = tFileRef{value.substr(0, max), folder};
                }
            },
            f.Value);
        if (took) return true;
    }
    return false;
}

// After a block: each field whose line was missing and whose table names what the service
// reads then takes that, so a block read and written back runs as it ran before.
template <class E>
void ApplyMissing(E& e, std::span<const tField<E>> fields, const std::vector<bool>& read) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const tField<E>& f = fields[i];
        if (!f.Missing || (i < read.size() && read[i])) continue;
        std::visit(
            [&](auto m) {
                using V = std::remove_cvref_t<decltype(e.*m)>;
                if constexpr (std::is_same_v<V, std::string>) e.*m = f.Missing;
                else if constexpr (std::is_same_v<V, tFileRef>) e.*m = tFileRef{f.Missing, f.IntDefault};
            },
            f.Value);
    }
}

template <class E>
void AssignFields(E& e, const E& source, std::span<const tField<E>> fields) {
    for (const tField<E>& f : fields) std::visit([&](auto m) { e.*m = source.*m; }, f.Value);
}

template <class E>
bool FieldsEqual(const E& a, const E& b, std::span<const tField<E>> fields) {
    for (const tField<E>& f : fields) {
        const bool same = std::visit([&](auto m) { return a.*m == b.*m; }, f.Value);
        if (!same) return false;
    }
    return true;
}

// The searched fields in their order; text must not be empty.
template <class E>
bool SearchFields(const E& e, std::string_view text, std::span<const tField<E>> fields) {
    if (text.empty()) return false;
    for (int order = 0;; ++order) {
        bool any = false;
        for (const tField<E>& f : fields) {
            if (f.SearchOrder != order) continue;
            any = true;
            const bool hit = std::visit(
                [&](auto m) {
                    const auto& v = e.*m;
                    using V = std::remove_cvref_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::string>) return ContainsNoCase(v, text);
                    else if constexpr (std::is_same_v<V, tFileRef>) return ContainsNoCase(v.Name, text);
                    else return false;
                },
                f.Value);
            if (hit) return true;
        }
        if (!any) return false;
    }
}

}  // namespace tavrix::designer
