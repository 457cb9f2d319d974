#pragma once
// libcurl handles as owned objects, for the mail and HTTP forwarding.
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavrix::pagora::curl {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// A new handle; libcurl's global set-up is done once before the first.
inline Easy NewEasy() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return Easy(curl_easy_init());
}

}  // namespace tavrix::pagora::curl
