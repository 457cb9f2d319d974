// Accounts of the command server: salted password hashes in the secrets store.
#include <crypt.h>

#include <cstring>
#include <memory>

#include "tavrix/platform/Registry.h"
#include "txTcpServer.h"

namespace tavrix::service {

namespace {

constexpr const char* kAccountsKey = "SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";

// crypt_r's result when it matches the stored hash exactly.
bool HashMatches(const std::string& password, const std::string& stored) {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* h = crypt_r(password.c_str(), stored.c_str(), data.get());
    return h != nullptr && h[0] != '*' && stored == h;
}

}  // namespace

bool CheckTcpAccount(const std::string& user, const std::string& password) {
    if (user.empty()) return false;
    const auto stored = platform::Registry::instance().getString(platform::RegRoot::Secrets,
                                                                kAccountsKey, user);
    // An account without a hash, or with a plain text, never lets anyone in.
    if (!stored || stored->size() < 3 || (*stored)[0] != '$') return false;
    return HashMatches(password, *stored);
}

std::string MakeTcpAccountHash(const std::string& password, const char* method,
                               unsigned long cost) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(method, cost, nullptr, 0, salt, sizeof salt) == nullptr) return {};
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* h = crypt_r(password.c_str(), salt, data.get());
    return h != nullptr && h[0] != '*' ? std::string(h) : std::string();
}

platform::Status SetTcpAccount(const std::string& user, const std::string& password,
                               const char* method, unsigned long cost) {
    const std::string hash = MakeTcpAccountHash(password, method, cost);
    if (hash.empty()) return platform::Status::Error(EINVAL, "the password hash could not be made");
    return platform::Registry::instance().setString(platform::RegRoot::Secrets, kAccountsKey, user,
                                                    hash);
}

}  // namespace tavrix::service
