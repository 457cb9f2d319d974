// Number functions. Every input has a defined result: no division by zero, no undefined shift,
// no float-to-integer conversion out of range.
#include <cmath>
#include <mutex>

#include "Parser.h"
#include "TxparseFuncsImpl.h"
#include "tavrix/platform/Clock.h"

namespace tavrix::runtime {

namespace {

// The platform's 32-bit linear congruential generator (x := x * 134775813 + 1).
struct RandomState {
    std::mutex mu;
    uint32_t seed = 0;
    bool seeded = false;

    uint32_t Next() {
        seed = seed * 134775813u + 1u;
        return seed;
    }
};

RandomState& Random() {
    static RandomState state;
    return state;
}

}  // namespace

void SetRandomSeed(uint32_t seed) {
    RandomState& r = Random();
    std::lock_guard lock(r.mu);
    r.seed = seed;
    r.seeded = true;
}

namespace funcs {

int64_t power(int& e, V, A base, A exp) {
    // Extended precision, as the platform's floating point power: exact up to 64 bits.
    const long double p = std::pow(static_cast<long double>(base.Int), static_cast<long double>(exp.Int));
    if (!std::isfinite(p) || p >= 9223372036854775808.0L || p < -9223372036854775808.0L) {
        e = ErrNotInteger;  // 0 to a negative power, or beyond 64 bits
        return 0;
    }
    return static_cast<int64_t>(std::trunc(p));
}

int64_t min(int&, V, A a, A b) { return a.Int < b.Int ? a.Int : b.Int; }
int64_t max(int&, V, A a, A b) { return a.Int > b.Int ? a.Int : b.Int; }

int64_t ran(int& e, V, A n) {
    if (n.Int == 0) {
        e = ErrDivisionByZero;
        return 0;
    }
    RandomState& r = Random();
    std::lock_guard lock(r.mu);
    if (!r.seeded) {
        const auto now = platform::Clock::real().utcNow().time_since_epoch();
        r.seed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        r.seeded = true;
    }
    const int64_t r1 = static_cast<int32_t>(r.Next());
    const int64_t r2 = static_cast<int32_t>(r.Next());
    const int64_t r3 = r.Next() >> 31;  // a draw of 0 or 1
    const int64_t rem = (r1 * r2 - r3) % n.Int;  // |r1 * r2| < 2^62: no overflow, no INT64_MIN
    return rem < 0 ? -rem : rem;
}

int64_t abs(int&, V, A i) { return i.Int < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(i.Int)) : i.Int; }
int64_t sgn(int&, V, A i) { return i.Int < 0 ? -1 : i.Int > 0 ? 1 : 0; }

// Counts outside 0..63 shift everything out: 0.
int64_t shl(int&, V, A value, A n) {
    if (n.Int < 0 || n.Int > 63) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(value.Int) << n.Int);
}

int64_t shr(int&, V, A value, A n) {
    if (n.Int < 0 || n.Int > 63) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(value.Int) >> n.Int);
}

}  // namespace funcs
}  // namespace tavrix::runtime
