// A library for the DLL element's tests: one function per case, written as a library author
// would write it against the published header.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "txElementsDllAbi.h"

namespace {
void (*gUnloadHook)() = nullptr;
// Declared first, so destroyed last: the hook tells of the unload only after every other
// global of the library is gone (a waiter that went on earlier would race the teardown).
struct UnloadNotice {
    ~UnloadNotice() {
        if (gUnloadHook) gUnloadHook();
    }
} gUnloadNotice;
void (*gLatch)() = nullptr;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t k0(int32_t v) { return v + 1; }
__attribute__((visibility("default"))) int32_t k1(int32_t* v) {
    *v = -1;
    return 0;
}
__attribute__((visibility("default"))) int32_t k2(const unsigned char* s) {
    return s[0] * 1000 + s[1];
}
__attribute__((visibility("default"))) int32_t k3(unsigned char* s) {
    s[s[0] + 1] = '!';
    s[0]++;
    return 0;
}
__attribute__((visibility("default"))) int32_t k4(const char* s) {
    return static_cast<int32_t>(std::strlen(s));
}
__attribute__((visibility("default"))) int32_t k5(tavrix_string* s) {
    std::string v(s->text, s->length);
    v = "<" + v + ">";
    s->set(s, v.data(), v.size());
    return static_cast<int32_t>(s->length);
}
__attribute__((visibility("default"))) int32_t k6(const tavrix_list_view* v) {
    return v->count * 100 + static_cast<int32_t>(std::strlen(v->items[v->count - 1]));
}
// Changes the list in place: the first item upper-cased at the end, the rest kept.
__attribute__((visibility("default"))) int32_t k7(tavrix_list* l) {
    std::string first = l->get(l, 0);
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    l->add(l, first.c_str());
    return l->count(l);
}
__attribute__((visibility("default"))) int32_t k8(char* s) {
    return static_cast<int32_t>(std::strlen(s));
}
// Fills the buffer it was promised: 999 characters and the terminator.
__attribute__((visibility("default"))) int32_t k9(char* s) {
    std::memset(s, 'a', 999);
    s[999] = '\0';
    return 0;
}
__attribute__((visibility("default"))) int32_t k10(const char* s) {
    int32_t n = 0;
    for (; *s; s += std::strlen(s) + 1) ++n;
    return n;
}
// Refills the list: two strings, the end mark, then bytes that must not be read as items.
__attribute__((visibility("default"))) int32_t k11(char* s) {
    std::memcpy(s, "x\0yy\0\0zz\0", 9);
    return 0;
}
__attribute__((visibility("default"))) int64_t k12(int64_t v) { return v * 2; }
__attribute__((visibility("default"))) int32_t k13(int64_t* v) {
    *v = *v * 3;
    return 0;
}

__attribute__((visibility("default"))) int64_t r6(void) {
    return (int64_t{1} << 32) | 0x80000000u;
}
__attribute__((visibility("default"))) void r1(unsigned char* out) {
    out[0] = 4;
    std::memcpy(out + 1, "kurz", 4);
}
__attribute__((visibility("default"))) void r2(tavrix_string* out) { out->set(out, "lang", 4); }
__attribute__((visibility("default"))) const tavrix_list_view* r3(void) {
    static const char* const items[] = {"a", "b", "c"};
    static const tavrix_list_view view = {3, items};
    return &view;
}
__attribute__((visibility("default"))) const char* r4(void) { return "ctext"; }
__attribute__((visibility("default"))) const char* r5(void) { return "p\0q\0\0"; }

// Two arguments; which one comes first shows in the result.
__attribute__((visibility("default"))) int32_t two(int32_t a, int32_t b) { return a * 10 + b; }

__attribute__((visibility("default"))) int32_t throws(void) {
    throw std::runtime_error("kaputt");
}
// An exception that is no std::exception, as a library in another language may throw.
__attribute__((visibility("default"))) int32_t throws_other(void) { throw 42; }

// Blocks in the caller's latch (the call-end race). The latch lives in the test program, so
// releasing it never runs code of this library, which may be unloaded right after.
__attribute__((visibility("default"))) int32_t wait_latch(int32_t* v) {
    if (gLatch) gLatch();
    *v = 99;
    return 7;
}
// Never returns, as a library call that hangs; entered, it makes the file TAVRIX_STUCK_MARKER
// names, so a test in another process knows the call is running.
__attribute__((visibility("default"))) int32_t stuck(void) {
    if (const char* marker = std::getenv("TAVRIX_STUCK_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    for (;;) ::pause();
}
__attribute__((visibility("default"))) void set_latch(void (*latch)()) { gLatch = latch; }
__attribute__((visibility("default"))) void set_unload_hook(void (*hook)()) { gUnloadHook = hook; }

}  // extern "C"
