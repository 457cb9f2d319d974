// The table layer's faults in German, one text per kind, for every program that shows them.
#include <cstring>
#include <iterator>
#include <utility>

#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::desktopdb {

namespace {

// Windows-1252, in the order of DbErrorKind.
constexpr const char* kGermanTexts[] = {
    "Die Tabelle {table} ist nicht ge\xF6" "ffnet.",
    "Es ist keine Tabelle angegeben.",
    "Paradox-Tabellen werden nicht unterst\xFCtzt: {table}",
    "Die Tabelle {table} kann nicht ge\xF6" "ffnet werden: {reason} ({file})",
    "Die Tabelle {table} ist schreibgesch\xFCtzt und kann nicht exklusiv ge\xF6" "ffnet werden.",
    "Die Tabelle {table} ist anderswo ge\xF6" "ffnet und kann nicht exklusiv benutzt werden.",
    "Die Tabelle {table} wird anderswo exklusiv benutzt.",
    "{file} ist keine dBase-III- oder dBase-IV-Tabelle.",
    "Der Tabellenkopf von {file} ist besch\xE4" "digt.",
    "Die Tabelle {table} kann nicht gelesen werden: {reason}",
    "In die Tabelle {table} kann nicht geschrieben werden: {reason} ({file})",
    "{file} kann nicht angelegt werden: {reason}",
    "Die Memo-Datei {file} kann nicht ge\xF6" "ffnet werden: {reason}",
    "Die Memo-Datei {file} ist besch\xE4" "digt.",
    "Die Tabelle {table} wird nicht bearbeitet.",
    "Die Tabelle {table} hat kein Feld {field}.",
    "\"{value}\" ist keine Zahl f\xFCr das Feld {field}.",
    "\"{value}\" ist kein Datum f\xFCr das Feld {field}.",
    "\"{value}\" ist kein logischer Wert f\xFCr das Feld {field}.",
    "Der Wert {value} passt nicht in das Feld {field}.",
    "Der Datensatz {value} ist von einem anderen Benutzer gesperrt.",
    "Die Tabelle {table} ist schreibgesch\xFCtzt.",
    "Es ist kein Datensatz gew\xE4hlt.",
    "Der Datensatz {value} wurde gel\xF6scht.",
    "Die Tabelle {table} ist gerade von einem anderen Programm gesperrt.",
    "Dazu muss die Tabelle {table} exklusiv ge\xF6" "ffnet sein.",
    "Ung\xFCltiges Feld \"{field}\".",
    "Das Feld {field} braucht eine L\xE4nge von 1 bis 254.",
    "Das Feld {field} kommt zweimal vor.",
    "Eine Tabelle braucht 1 bis 255 Felder.",
    "Der Datensatz ist zu lang.",
    "Nur dBase-IV-Tabellen haben einen Produktionsindex.",
    "Ein Produktionsindex fasst h\xF6" "chstens 47 Indizes.",
    "Ung\xFCltiger Indexname \"{tag}\": 1 bis 10 Buchstaben, Ziffern oder \"_\", zuerst ein Buchstabe.",
    "Der Index {tag} existiert bereits.",
    "Der Produktionsindex der Tabelle {table} hat keinen Index {tag}.",
    "Der Index {tag} existiert nicht oder kann nicht gelesen werden.",
    "Der Indexausdruck {value} ist ung\xFCltig.",
    "Das Feld {field} im Indexausdruck {value} existiert nicht.",
    "Das Memofeld {field} kann nicht Teil eines Indexschl\xFCssels sein.",
    "Die Suche nach einem Schl\xFCssel braucht einen Index.",
    "Ein Index der Tabelle {table} ist besch\xE4" "digt.",
    "Der Schl\xFCssel {value} passt nicht zur Indexdatei {tag}.",
    "Der Index {tag} ist nicht aufgebaut und die Tabelle schreibgesch\xFCtzt.",
    "Der Index der Tabelle {table} kann nicht geschrieben werden: {reason}",
    "Datenbankfehler: {message}",
};
// Other has to stay the last enumerator, since its value plus one is taken as the number of kinds.
// The check catches a missing or surplus text but not two texts in swapped places, so a new kind
// and its text must go in at the same position in both lists.
static_assert(std::size(kGermanTexts) == static_cast<size_t>(DbErrorKind::Other) + 1,
              "one German text per kind");

}  // namespace

// A value beyond the table gets the last text, the one for Other, so the result is never null. It
// points to static storage and needs no freeing.
const char* GermanDbTemplate(DbErrorKind kind) {
    const auto at = static_cast<size_t>(kind);
    return at < std::size(kGermanTexts) ? kGermanTexts[at] : kGermanTexts[std::size(kGermanTexts) - 1];
}

// Fills the template in a single pass from left to right. Inserted values go straight to the
// output and are not scanned again, so a field value that itself contains "{table}" appears
// literally. With no table in the fault and "KUNDEN" as the argument, "Die Tabelle {table} wird
// nicht bearbeitet." becomes "Die Tabelle KUNDEN wird nicht bearbeitet."
std::string GermanDbText(const DbError& e, const std::string& table, const std::string& reason,
                         const std::string& file) {
    const DbFault& f = e.Fault();
    const std::string text = GermanDbTemplate(f.Kind);
    // The table named in the fault wins over the argument. The file comes from the argument even
    // when the fault carries one, because the caller decides how the user reads the name.
    // {message} brings in what(), the text given when the error was made.
    const std::pair<const char*, std::string> values[] = {
        {"{field}", f.Field}, {"{value}", f.Value},   {"{table}", f.Table.empty() ? table : f.Table},
        {"{tag}", f.Tag},     {"{file}", file},       {"{reason}", reason},
        {"{message}", e.what()},
    };
    std::string out;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '{') {
            for (const auto& [name, value] : values) {
                // Each name includes its closing brace, so none is the beginning of another and
                // their order does not matter. Near the end of the text compare sees fewer
                // characters and reports a difference.
                if (text.compare(at, std::strlen(name), name) == 0) {
                    out += value;
                    at += std::strlen(name);
                    replaced = true;
                    break;
                }
            }
        }
        // A brace that opens no known name is copied like any other character, and the scan moves
        // on by one.
        if (!replaced) out += text[at++];
    }
    return out;
}

}  // namespace tavrix::desktopdb
