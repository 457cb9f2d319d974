#pragma once
// libcurl handles as owned objects, for the mail and HTTP forwarding (CurlFailure says why one
// failed).
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "tavrix/platform/CurlReason.h"

namespace tavrix::pagora::curl {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Ends a transfer once the user cancelled it (libcurl asks about once a second, also while
// a peer keeps silent).
inline int AbortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// A new handle; libcurl's global set-up is done once before the first. With cancel, its
// transfer ends as soon as *cancel is set.
inline Easy NewEasy(const std::atomic<bool>* cancel = nullptr) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Easy e(curl_easy_init());
    if (e && cancel) {
        curl_easy_setopt(e.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e.get(), CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
        curl_easy_setopt(e.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    return e;
}

}  // namespace tavrix::pagora::curl
