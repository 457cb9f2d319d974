// Accounts of the command server: salted password hashes in the secrets store.
#include <crypt.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "tavrix/platform/Registry.h"
#include "txTcpServer.h"

namespace tavrix::service {

namespace {

constexpr const char* kAccountsKey = "SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";

bool IsHash(const std::optional<std::string>& stored) {
    return stored && stored->size() >= 3 && (*stored)[0] == '$';
}

// Each hash holds its method's memory while it is made (yescrypt: 16 MB at its default cost):
// a flood of logins waits its turn instead of adding one such block per connection. The line is
// ordered by rank, then arrival, so that an address without recent failures is not queued behind
// a flood; a waiter whose connection is closed leaves the line at once, and one whose peer has
// hung up goes behind those of its rank still waiting for their answers, never behind a worse
// rank: a script that closes its side after its login (nc -N) cannot be told from a guesser that
// hung up, and must not wait for a whole flood of failing addresses.
class tHashTurns {
public:
    bool Take(const tPasswordCheckWait& w) {
        std::unique_lock lock(mu_);
        auto me = waiting_.insert({w.Rank, false, next_++}).first;
        const auto mine = [&] { return busy_ < kConcurrentPasswordChecks && waiting_.begin() == me; };
        while (!mine()) {
            const uint64_t seen = wakes_;
            const bool inFront = !std::get<1>(*me);
            // Asked without the lock: they take the connection's own locks.
            lock.unlock();
            const bool gone = w.Abandoned && w.Abandoned();
            const bool behind = !gone && inFront && w.Behind && w.Behind();
            lock.lock();
            if (gone) {
                waiting_.erase(me);
                free_.notify_all();
                return false;
            }
            if (behind) {
                const auto moved = tPlace{std::get<0>(*me), true, std::get<2>(*me)};
                waiting_.erase(me);
                me = waiting_.insert(moved).first;
                free_.notify_all();
                if (mine()) break;
            }
            free_.wait_for(lock, std::chrono::milliseconds(200), [&] { return wakes_ != seen || mine(); });
        }
        waiting_.erase(me);
        ++busy_;
        free_.notify_all();
        return true;
    }
    void Give() {
        {
            std::lock_guard lock(mu_);
            --busy_;
        }
        free_.notify_all();
    }
    size_t Waiting() {
        std::lock_guard lock(mu_);
        return waiting_.size();
    }
    void WakeAll() {
        {
            std::lock_guard lock(mu_);
            ++wakes_;
        }
        free_.notify_all();
    }

private:
    using tPlace = std::tuple<int, bool, uint64_t>;  // rank, hung up, arrival
    std::mutex mu_;
    std::condition_variable free_;
    std::set<tPlace> waiting_;
    uint64_t next_ = 0;
    uint64_t wakes_ = 0;
    int busy_ = 0;
};

tHashTurns& HashTurns() {
    static tHashTurns turns;
    return turns;
}

// crypt_r's result when it matches the stored hash exactly.
tLoginCheck HashMatches(const std::string& password, const std::string& stored, const tPasswordCheckWait& wait) {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    if (!HashTurns().Take(wait)) return tLoginCheck::Abandoned;
    const char* h = crypt_r(password.c_str(), stored.c_str(), data.get());
    const bool same = h != nullptr && h[0] != '*' && stored == h;
    HashTurns().Give();
    return same ? tLoginCheck::Match : tLoginCheck::NoMatch;
}

// What a name without an account is checked against, so it costs what a wrong password of an
// account made by --set-account costs (the same method and cost); nothing matches it.
const std::string& StandInHash() {
    static const std::string hash = MakeTcpAccountHash("no account has this name");
    return hash;
}

}  // namespace

tLoginCheck CheckTcpAccount(const std::string& user, const std::string& password,
                            const tPasswordCheckWait& wait) {
    const auto stored = user.empty() ? std::nullopt
                                     : platform::Registry::instance().getString(platform::RegRoot::Secrets,
                                                                               kAccountsKey, user);
    // An account without a hash, or with a plain text, never lets anyone in; nor does it answer
    // sooner than a wrong password.
    if (!IsHash(stored)) {
        if (StandInHash().empty()) return tLoginCheck::NoMatch;
        return HashMatches(password, StandInHash(), wait) == tLoginCheck::Abandoned ? tLoginCheck::Abandoned
                                                                                   : tLoginCheck::NoMatch;
    }
    return HashMatches(password, *stored, wait);
}

bool CheckTcpAccount(const std::string& user, const std::string& password) {
    return CheckTcpAccount(user, password, tPasswordCheckWait{}) == tLoginCheck::Match;
}

void WakePasswordChecks() { HashTurns().WakeAll(); }

size_t PasswordChecksWaiting() { return HashTurns().Waiting(); }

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
