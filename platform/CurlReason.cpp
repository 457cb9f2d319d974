/*
 * Turns a libcurl result code into a message for the operator: a German sentence where one is
 * listed, followed by libcurl's own wording in brackets. A code that isn't listed yields the
 * libcurl wording alone, so no failure ends up without a text.
 */
#include "tavrix/platform/CurlReason.h"

namespace tavrix::platform {

namespace {

// The failures an operator meets, in German.
const char* GermanReason(CURLcode rc) {
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL: return "Das Protokoll der Adresse wird nicht unterstützt";
        case CURLE_URL_MALFORMAT: return "Die Adresse des Servers ist ungültig";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Der Name des Proxy-Servers ist unbekannt";
        case CURLE_COULDNT_RESOLVE_HOST: return "Der Name des Servers ist unbekannt";
        case CURLE_COULDNT_CONNECT: return "Der Server nimmt keine Verbindung an";
        case CURLE_WEIRD_SERVER_REPLY: return "Der Server antwortet unverständlich";
        case CURLE_REMOTE_ACCESS_DENIED: return "Der Server verweigert den Zugriff";
        // libcurl returns this code only when CURLOPT_FAILONERROR is set; otherwise a 404 or 500
        // reply counts as a completed transfer.
        case CURLE_HTTP_RETURNED_ERROR: return "Der Server meldet einen Fehler";
        case CURLE_WRITE_ERROR: return "Die Antwort kann nicht gespeichert werden";
        case CURLE_UPLOAD_FAILED: return "Der Server nimmt die Daten nicht an";
        case CURLE_READ_ERROR: return "Die Daten können nicht gelesen werden";
        case CURLE_OUT_OF_MEMORY: return "Zu wenig Arbeitsspeicher";
        case CURLE_OPERATION_TIMEDOUT: return "Der Server antwortet nicht rechtzeitig";
        case CURLE_SSL_CONNECT_ERROR: return "Die verschlüsselte Verbindung kommt nicht zustande";
        case CURLE_ABORTED_BY_CALLBACK: return "Abgebrochen";
        case CURLE_TOO_MANY_REDIRECTS: return "Zu viele Weiterleitungen";
        case CURLE_GOT_NOTHING: return "Der Server schließt die Verbindung ohne Antwort";
        case CURLE_SEND_ERROR: return "Fehler beim Senden an den Server";
        case CURLE_RECV_ERROR: return "Fehler beim Empfangen vom Server";
        case CURLE_SSL_CERTPROBLEM: return "Das eigene Zertifikat kann nicht benutzt werden";
        case CURLE_PEER_FAILED_VERIFICATION: return "Das Zertifikat des Servers wird nicht anerkannt";
        case CURLE_SSL_CACERT_BADFILE: return "Die Datei der Zertifizierungsstellen kann nicht gelesen werden";
        case CURLE_LOGIN_DENIED: return "Der Server lehnt die Anmeldung ab";
        case CURLE_USE_SSL_FAILED: return "Der Server bietet keine Verschlüsselung an";
        case CURLE_AUTH_ERROR: return "Die Anmeldung ist fehlgeschlagen";
        // Null tells CurlFailure to leave out the German part and the brackets.
        default: return nullptr;
    }
}

}  // namespace

std::string CurlFailure(CURLcode rc, const char* error) {
    // The caller's error text is preferred for its detail; null or empty falls back to the general
    // text for the code.
    std::string own = error != nullptr && error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    const char* german = GermanReason(rc);
    if (german == nullptr) return own;
    // CURLE_OPERATION_TIMEDOUT with the error text "5000 ms" becomes "Der Server antwortet nicht
    // rechtzeitig (5000 ms)".
    return std::string(german) + " (" + own + ")";
}

}  // namespace tavrix::platform
