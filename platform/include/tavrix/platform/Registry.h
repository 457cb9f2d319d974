#pragma once
// The registry store that replaces the Windows registry: one SQLite file per store
// (WAL, busy timeout, transactions), shared by several processes.
//
// Keys keep their Windows form ("Software\\Morvane\\ZELO32\\MISC"), backslash-separated;
// key and value names compare case-insensitively (ASCII) but keep the spelling they
// were created with. Every key has a default (unnamed, name "") value and named values.
// Sub-keys enumerate sorted by name (case-insensitive), values in creation order.
// Writing a value creates the key and its parents.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

// Numbers are the Windows REG_* type numbers, so exported text and stored blobs agree.
enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4, MultiSz = 7 };

enum class RegRoot {
    LocalMachine,  // HKEY_LOCAL_MACHINE: machine store
    ClassesRoot,   // HKEY_CLASSES_ROOT: machine store, own tree
    CurrentUser,   // HKEY_CURRENT_USER: the user's store
    Secrets,       // service-only store (mode 0600) for passwords and accounts
};

struct RegValue {
    std::string name;  // "" = the key's default value
    RegType type = RegType::Sz;
    std::string data;  // raw bytes: SZ text without terminator; MULTI_SZ each entry followed
                       // by '\0' (so {} is "" and {""} is "\0"; see joinMultiSz); DWORD 4 bytes
                       // little-endian; BINARY as is

    std::string asString() const;                 // SZ; other types give their raw bytes
    std::optional<uint32_t> asDword() const;      // DWORD only
    std::vector<std::string> asMultiSz() const;   // MULTI_SZ (empty entries kept)
};

// Levels of keys below a root, as the Windows registry allows.
inline constexpr size_t kMaxKeyDepth = 512;

// One key of a sub-tree read whole (RegistryStore::tree).
struct RegTreeKey {
    std::string path;  // below the key that was read, "" for that key itself
    std::vector<RegValue> values;  // creation order
};

// MULTI_SZ data of a list: every entry followed by '\0', empty entries kept.
std::string joinMultiSz(const std::vector<std::string>& entries);

// How a store file that does not exist yet is created.
struct StoreAccess {
    unsigned fileMode = 0600;  // exact mode of the new file (not limited by the umask)
    bool shared = false;       // shared with group "tavrix" (when that group exists): file and
                               // new folders get the group, new folders mode 02770, else 0700
    static StoreAccess machine() { return {0660, true}; }
    static StoreAccess secrets() { return {0600, false}; }  // owner only, new folders too
    static StoreAccess personal() { return {0600, false}; }
};

// One store file. Thread-safe; several processes may open the same file. A read never waits
// for a write of another thread, also not while that write waits for another process: it
// sees what was last committed (a thread inside its own transaction sees its own changes).
class RegistryStore {
public:
    // Opens (creating when writable and missing) the store at path. A store that can only be
    // read is opened read-only: reads work, writes return an error Status. A store that cannot
    // be opened at all still gives an object (never null): reads fail (or find nothing), writes
    // fail with the reason; *status says why. A file that is not a store (another program's
    // SQLite file, or no SQLite file) is not opened and never changed.
    static std::shared_ptr<RegistryStore> open(const std::string& path, Status* status = nullptr,
                                               bool readOnly = false);
    static std::shared_ptr<RegistryStore> open(const std::string& path, const StoreAccess& access,
                                               Status* status = nullptr, bool readOnly = false);
    // A store that is not opened at all: reads fail or find nothing, writes fail with why.
    static std::shared_ptr<RegistryStore> unopened(const std::string& path, const Status& why);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::string& path() const;
    bool readOnly() const;

    // Key paths here start with the tree name that Registry puts first ("HKLM", "HKCR",
    // "HKCU", "SECRETS"), e.g. "HKLM\\Software\\Morvane"; a root tree cannot be deleted.
    bool keyExists(std::string_view key) const;
    Status createKey(std::string_view key);
    Status deleteKey(std::string_view key);  // recursive
    std::vector<std::string> subKeys(std::string_view key) const;  // sorted, case-insensitive
    std::vector<RegValue> values(std::string_view key) const;       // creation order

    std::optional<RegValue> getValue(std::string_view key, std::string_view name) const;

    // The same reads with their errors: a store that cannot be read (a damaged page, not a
    // store, no access) gives an error Status with SQLite's message, never "nothing there".
    // The reads above report such an error to the debug sink and find nothing.
    Status keyExists(std::string_view key, bool& exists) const;
    Status subKeys(std::string_view key, std::vector<std::string>& out) const;
    Status values(std::string_view key, std::vector<RegValue>& out) const;
    Status getValue(std::string_view key, std::string_view name, std::optional<RegValue>& out) const;
    // The key and every key below it, depth first with sub-keys sorted, in a fixed number of
    // queries whatever the depth; ENOENT when the key does not exist.
    Status tree(std::string_view key, std::vector<RegTreeKey>& out) const;

    // Writes. A key deeper than kMaxKeyDepth below its root is refused (EINVAL). A write that
    // another process's write holds off past the busy time-out fails with EBUSY; one the disk or
    // the file refuses at its start or end with ENOSPC, EROFS or EIO.
    Status setValue(std::string_view key, const RegValue& value);
    Status deleteValue(std::string_view key, std::string_view name);

    // Several reads and writes as one transaction (all or nothing): body runs while this
    // process holds the store's write lock, so a read-modify-write is atomic across processes.
    // A failing Status from body rolls back. Nested calls join the outer transaction.
    Status transaction(const std::function<Status(RegistryStore&)>& body);

private:
    struct Impl;
    explicit RegistryStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The process-wide registry: maps each root to its store. Store locations:
//   machine store: env TAVRIX_REGISTRY, else /var/lib/tavrix/registry.db
//   user store:    env TAVRIX_USER_REGISTRY, else $XDG_CONFIG_HOME/tavrix/registry.db
//   secrets store: env TAVRIX_SECRETS, else /var/lib/tavrix-secrets/secrets.db (a folder of
//                  its own that only the service's user may enter or change)
// A store that cannot be opened for writing is used read-only (writes give an error Status);
// one that cannot be opened at all reads as empty. The reason goes to the debug sink.
// The store files as this process's environment places them (see above).
struct StorePaths {
    std::string machine, user, secrets;
};
StorePaths storePaths();

inline constexpr const char* kSecretsDefault = "/var/lib/tavrix-secrets/secrets.db";
// Where the secrets store lay by default before it had a folder of its own: beside the machine
// store, in a folder every member of group "tavrix" may change.
inline constexpr const char* kOldSecretsDefault = "/var/lib/tavrix/secrets.db";

// Makes the secrets store's folder when it is missing, mode 0700 (the parents as needed).
Status makeSecretsFolder(const std::string& storePath);
// The one check of the secrets store, run by every program before it reads or writes a byte of
// it: the file, its folder and every folder above up to one root owns that nobody else may change
// must be owned by this program's user or root and not writable by others; the folder and file
// must let nobody else in. What is this process's own (the folder only when it holds nothing but
// the store's files) is made owner-only (0700, 0600), each change one line of `repaired`;
// anything else gives an error Status naming the path, its owner, its mode and why.
Status guardSecretsStore(const std::string& storePath, std::vector<std::string>& repaired);
// From here on the process does not open the secrets store: reads find nothing, writes fail
// with `why`. For a store guardSecretsStore refused.
void refuseSecretsStore(const Status& why);
// Moves a store found at `from` (with its -wal, -shm and -journal files) to `to`, once: only
// when `to` holds no store yet; its folder is made as makeSecretsFolder does. `moved` tells
// whether there was one to move.
Status moveSecretsStoreFiles(const std::string& from, const std::string& to, bool& moved);

class Registry {
public:
    static Registry& instance();  // opens stores lazily, first use
    // For tests and tools: replace the stores used by instance() (paths re-read from env).
    static void reset();

    std::shared_ptr<RegistryStore> store(RegRoot root);
    static std::string treeName(RegRoot root);  // "HKLM", "HKCR", "HKCU", "SECRETS"

    bool keyExists(RegRoot root, std::string_view key);
    Status createKey(RegRoot root, std::string_view key);
    Status deleteKey(RegRoot root, std::string_view key);
    std::vector<std::string> subKeys(RegRoot root, std::string_view key);
    std::vector<RegValue> values(RegRoot root, std::string_view key);

    std::optional<RegValue> getValue(RegRoot root, std::string_view key, std::string_view name);
    // Typed reads find nothing (nullopt) when the value is missing or of another type.
    std::optional<std::string> getString(RegRoot root, std::string_view key, std::string_view name);
    std::optional<uint32_t> getDword(RegRoot root, std::string_view key, std::string_view name);
    std::optional<std::vector<std::string>> getMultiSz(RegRoot root, std::string_view key,
                                                       std::string_view name);
    std::optional<std::string> getBinary(RegRoot root, std::string_view key, std::string_view name);

    Status setString(RegRoot root, std::string_view key, std::string_view name, std::string_view v);
    Status setDword(RegRoot root, std::string_view key, std::string_view name, uint32_t v);
    Status setMultiSz(RegRoot root, std::string_view key, std::string_view name,
                      const std::vector<std::string>& v);
    Status setBinary(RegRoot root, std::string_view key, std::string_view name, std::string_view v);
    Status deleteValue(RegRoot root, std::string_view key, std::string_view name);
};

}  // namespace tavrix::platform
