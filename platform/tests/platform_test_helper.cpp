// Started by the registry tests as a separate process.
//   write DB TAG COUNT OTHER: writes COUNT values under HKLM\Load\TAG, each followed by one
//       read-modify-write of the shared counter HKLM\Load\counter, and checks every value of
//       the other writer that it can already see.
//   readonly DB: drops root rights (to nobody) when it has them, then checks that the store
//       opens read-only, reads HKLM\Software\X "Name" = "value" and refuses a write.
//   hold DB: inside a write transaction writes HKLM\Held "by" = "helper", says "held" on its
//       output and keeps the store's write lock until its input ends; then commits.
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavrix/platform/Registry.h"

using namespace tavrix::platform;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "helper: %s\n", what.c_str());
    return 1;
}

Status incrementCounter(RegistryStore& store) {
    return store.transaction([](RegistryStore& s) {
        uint32_t n = 0;
        if (auto v = s.getValue("HKLM\\Load", "counter")) n = v->asDword().value_or(0);
        ++n;
        RegValue v{"counter", RegType::Dword, std::string(4, '\0')};
        for (size_t i = 0; i < 4; ++i) v.data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return s.setValue("HKLM\\Load", v);
    });
}

int writer(const std::string& db, const std::string& tag, int count, const std::string& other) {
    Status st;
    auto store = RegistryStore::open(db, StoreAccess::machine(), &st);
    if (!st) return fail(st.message());
    for (int i = 0; i < count; ++i) {
        RegValue v{"v" + std::to_string(i), RegType::Sz, tag + "-" + std::to_string(i)};
        if (Status s = store->setValue("HKLM\\Load\\" + tag, v); !s) return fail(s.message());
        if (Status s = incrementCounter(*store); !s) return fail(s.message());
        for (const auto& seen : store->values("HKLM\\Load\\" + other)) {
            if (seen.data != other + "-" + seen.name.substr(1)) {
                return fail("torn value " + seen.name + " = " + seen.data);
            }
        }
    }
    return 0;
}

int readonlyReader(const std::string& db) {
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            return fail("cannot drop root rights");
        }
    }
    Status st;
    auto store = RegistryStore::open(db, &st);
    if (!st) return fail("open: " + st.message());
    if (!store->readOnly()) return fail("store opened writable");
    auto v = store->getValue("HKLM\\Software\\X", "Name");
    if (!v || v->data != "value") return fail("value not readable");
    Status w = store->setValue("HKLM\\Software\\X", RegValue{"Other", RegType::Sz, "x"});
    if (w.ok() || w.code() != EROFS || w.message().find("read-only") == std::string::npos) {
        return fail("write not refused clearly: " + w.message());
    }
    return 0;
}

int holder(const std::string& db) {
    Status st;
    auto store = RegistryStore::open(db, StoreAccess::machine(), &st);
    if (!st) return fail(st.message());
    Status s = store->transaction([](RegistryStore& in) {
        if (Status w = in.setValue("HKLM\\Held", RegValue{"by", RegType::Sz, "helper"}); !w) return w;
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return Status::Ok();
    });
    return s ? 0 : fail(s.message());
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 6) return writer(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    if (mode == "readonly" && argc == 3) return readonlyReader(argv[2]);
    if (mode == "hold" && argc == 3) return holder(argv[2]);
    return fail("usage: write DB TAG COUNT OTHER | readonly DB | hold DB");
}
