#include "SystemErrors.h"

#include <cerrno>

namespace tavrix::gui {

std::string GermanSystemError(int errnum) {
    switch (errnum) {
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
    case EAGAIN: return "Vor\xfc" "bergehend nicht m\xf6glich";
    case EBUSY: return "Die Datei ist in Benutzung";
    case ENODEV: return "Keine gew\xf6hnliche Datei";  // what the file gate refuses
    case EFBIG: return "Die Datei ist zu gro\xdf";
    default: return "Systemfehler " + std::to_string(errnum);
    }
}

}  // namespace tavrix::gui
