/*
 * Turns error numbers into German sentences for the user and reads whole named files with such a
 * sentence as the failure reason. A failed read hands its error to GermanFileError, which looks at
 * the path again to name special files more exactly and otherwise falls back to the plain table.
 * The texts are CP1252 bytes, not UTF-8, so umlauts are written as hex escapes.
 */
#include "NamedFiles.h"

#include <sys/stat.h>

#include <cerrno>

namespace tavrix::runtime {

std::string GermanSystemError(int err) {
    switch (err) {
    case ENOENT: return "Datei oder Ordner nicht vorhanden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EISDIR: return "Das ist ein Ordner";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner";
    case ENOEXEC: return "Kein ausf\xfchrbares Programm";
    case ETXTBSY: return "Die Programmdatei wird gerade geschrieben";
    case EINVAL: return "Keine gew\xf6hnliche Datei oder ung\xfcltige Angabe";
    case EEXIST: return "Die Datei existiert bereits";
    case EROFS: return "Das Dateisystem ist schreibgesch\xfctzt";
    case ENOSPC: return "Kein Platz mehr auf dem Datentr\xe4ger";
    case EDQUOT: return "Das Kontingent des Benutzers ist ersch\xf6pft";
    case EIO: return "Ein-/Ausgabefehler";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case ENAMETOOLONG: return "Der Name ist zu lang";
    case ELOOP: return "Zu viele symbolische Verkn\xfcpfungen";
    case ENOMEM: return "Nicht genug Speicher";
    case E2BIG: return "Die Argumente sind zu lang";
    // The literal is split because a hex escape swallows every hex digit that follows: without the
    // break, "\xfc" would run on into the "be" of the next word.
    case EAGAIN: return "Vor\xfc" "bergehend nicht m\xf6glich";
    case EBUSY: return "Die Datei ist in Benutzung";
    case ECONNREFUSED: return "Die Gegenstelle weist die Verbindung ab";
    case ETIMEDOUT: return "Die Gegenstelle antwortet nicht in der Wartezeit";
    case ECONNRESET: return "Die Gegenstelle hat die Verbindung zur\xFC" "ckgesetzt";
    case ECONNABORTED: return "Die Verbindung wurde abgebrochen";
    case EPIPE: return "Die Verbindung ist unterbrochen";
    case EHOSTUNREACH:
    case EHOSTDOWN: return "Der Rechner ist nicht erreichbar";
    case ENETUNREACH:
    case ENETDOWN: return "Das Netz ist nicht erreichbar";
    case EADDRNOTAVAIL: return "Die Adresse ist hier nicht verf\xFC" "gbar";
    case EADDRINUSE: return "Die Adresse wird schon verwendet";
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT: return "Das Protokoll wird nicht unterst\xFCtzt";
    // The file gate's own codes share the number space with errno, so one switch serves both.
    case platform::kNotRegularFile: return "Keine gew\xf6hnliche Datei";
    case platform::kFileTooLarge: return "Die Datei ist zu gro\xdf";
    default: return "Systemfehler " + std::to_string(err);
    }
}

std::string GermanFileError(int err, const std::string& path, std::size_t limit) {
    if (err == platform::kFileTooLarge)
        return "Die Datei ist gr\xf6\xdf" "er als " + std::to_string(limit >> 20) + " MB";
    struct stat st {};
    // A name opened without following links refuses a link with ELOOP: it is a link, not a loop.
    if (err == ELOOP && !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "Das ist eine symbolische Verkn\xfcpfung";
    // stat follows links, so the kind named is that of the link's target. When the path cannot be
    // looked at any more, or is of no kind listed here, the table's general text is used.
    if ((err == platform::kNotRegularFile || err == EISDIR) && !path.empty() && ::stat(path.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode)) return "Das ist eine benannte Pipe, keine Datei";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "Das ist ein Ger\xe4t, keine Datei";
        if (S_ISSOCK(st.st_mode)) return "Das ist ein Socket, keine Datei";
        if (S_ISDIR(st.st_mode)) return "Das ist ein Ordner";
    }
    return GermanSystemError(err);
}

bool ReadNamedFile(const std::string& path, std::string& bytes, std::string& why, std::size_t limit) {
    int err = 0;
    if (platform::readWhole(path, bytes, err, limit)) return true;
    // Clears whatever a failed read may have left, so callers never see partial content. On
    // success the reason string is not touched.
    bytes.clear();
    why = GermanFileError(err, path, limit);
    return false;
}

}  // namespace tavrix::runtime
