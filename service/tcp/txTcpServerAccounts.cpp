// Accounts of the command server: salted password hashes in the secrets store.
#include <crypt.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "tavrix/platform/Registry.h"
#include "txTcpServer.h"

namespace tavrix::service {

namespace {

constexpr const char* kAccountsKey = "SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";

bool IsHash(const std::optional<std::string>& stored) {
    return stored && stored->size() >= 3 && (*stored)[0] == '$';
}

// Each hash holds its method's memory while it is made (yescrypt: 16 MB at its default cost):
// a flood of logins waits its turn instead of adding one such block per connection.
class tHashTurns {
public:
    void Take() {
        std::unique_lock lock(mu_);
        free_.wait(lock, [this] { return busy_ < kConcurrentPasswordChecks; });
        ++busy_;
    }
    void Give() {
        {
            std::lock_guard lock(mu_);
            --busy_;
        }
        free_.notify_one();
    }

private:
    std::mutex mu_;
    std::condition_variable free_;
    int busy_ = 0;
};

tHashTurns& HashTurns() {
    static tHashTurns turns;
    return turns;
}

// crypt_r's result when it matches the stored hash exactly.
bool HashMatches(const std::string& password, const std::string& stored) {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    HashTurns().Take();
    const char* h = crypt_r(password.c_str(), stored.c_str(), data.get());
    const bool same = h != nullptr && h[0] != '*' && stored == h;
    HashTurns().Give();
    return same;
}

// What a name without an account is checked against, so it costs what a wrong password of an
// account made by --set-account costs (the same method and cost); nothing matches it.
const std::string& StandInHash() {
    static const std::string hash = MakeTcpAccountHash("no account has this name");
    return hash;
}

}  // namespace

bool CheckTcpAccount(const std::string& user, const std::string& password) {
    const auto stored = user.empty() ? std::nullopt
                                     : platform::Registry::instance().getString(platform::RegRoot::Secrets,
                                                                               kAccountsKey, user);
    // An account without a hash, or with a plain text, never lets anyone in; nor does it answer
    // sooner than a wrong password.
    if (!IsHash(stored)) {
        if (!StandInHash().empty()) HashMatches(password, StandInHash());
        return false;
    }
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
