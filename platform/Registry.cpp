// The process-wide registry: which store holds which root, and typed access to values.
#include "tavrix/platform/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "tavrix/platform/Debug.h"
#include "tavrix/platform/OutsidePath.h"

namespace tavrix::platform {

namespace {

// An empty result from pathFromEnvironment selects the fallback, so a caller can't tell a variable
// that was set from one that wasn't. The fallback is computed by the caller either way.
std::string envOr(const char* name, std::string fallback) {
    std::string v = pathFromEnvironment(name);
    return v.empty() ? std::move(fallback) : v;
}

// XDG_CONFIG_HOME counts only when it starts with "/"; a relative one is passed over and HOME is
// tried. With XDG_CONFIG_HOME=/x the result is /x/tavrix/registry.db. With neither usable the path
// is empty, which RegistryStore::open turns into an EINVAL status, so the user store is then
// unavailable.
std::string userStorePath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return std::string(xdg) + "/tavrix/registry.db";
    }
    if (const std::string home = pathFromEnvironment("HOME"); !home.empty()) {
        return home + "/.config/tavrix/registry.db";
    }
    return {};
}

}  // namespace

// Works upwards by recursion: for /a/b/registry.db it looks for /a/b and, if that is missing,
// makes /a first and then /a/b. The recursion ends at the first folder that exists, or when no
// folder part is left before the name. Folders that exist keep their mode; new ones get 0700 at
// most, as the umask can only take bits away.
Status makeSecretsFolder(const std::string& storePath) {
    const size_t cut = storePath.rfind('/');
    if (cut == std::string::npos || cut == 0) return Status::Ok();
    const std::string folder = storePath.substr(0, cut);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return Status::Ok();
    if (Status s = makeSecretsFolder(folder); !s) return s;
    // EEXIST means another process made the folder after the stat above, which is as good as
    // making it here.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Status::Error(errno, fmt::format("registry: cannot create folder {}: {}", folder, std::strerror(errno)));
    return Status::Ok();
}

namespace {

// Gives "." for a bare name and "/" for something directly under the root, so folderOf("/") is "/"
// and folderOf(".") is ".". Loops that climb with it need a stop for both.
std::string folderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// The mask drops the file type bits but keeps set-id and sticky: st_mode 0100644 prints as 0644, a
// sticky folder as 1777.
std::string modeText(mode_t mode) { return fmt::format("{:04o}", static_cast<unsigned>(mode & 07777)); }

// Whether a folder holds nothing but the store's file and its -wal, -shm and -journal files.
bool holdsOnlyStore(const std::string& folder, const std::string& name) {
    DIR* d = ::opendir(folder.c_str());
    // A folder that can't be listed counts as holding other files, so guardStoreFolder refuses it
    // and doesn't change its mode.
    if (!d) return false;
    bool only = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (n != name && n != name + "-wal" && n != name + "-shm" && n != name + "-journal") only = false;
    }
    ::closedir(d);
    return only;
}

std::string ownerText(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // A uid without an account entry returns 0 with found left null, so both are tested. A failed
    // lookup, such as an entry too long for buf, falls back to the bare number.
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        return fmt::format("{} (uid {})", found->pw_name, static_cast<unsigned>(uid));
    return fmt::format("uid {}", static_cast<unsigned>(uid));
}

// Each refusal carries EPERM whatever the cause; only the text tells them apart. `st` must be the
// result the caller judged, since owner and mode in the message come from it.
Status refused(const char* what, const std::string& path, const struct stat& st, const std::string& why) {
    return Status::Error(EPERM, fmt::format("secrets store: the {} \"{}\" (owner {}, mode {}) {}; the store is not used",
                                            what, path, ownerText(st.st_uid), modeText(st.st_mode), why));
}

// Compares with the effective uid, the one the kernel uses for file access. Root is accepted as an
// owner because it can change the files whoever owns them.
bool ownerTrusted(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

std::string anotherAccount() {
    return fmt::format("belongs to another account than this program's ({}) or root", ownerText(::geteuid()));
}

// The folders above the store's folder, from the nearest up: whoever may change one of them
// could move the store's folder away and put one of their own in its place. A folder root owns
// that nobody else may change ends the walk; a sticky one lets nobody move what is not theirs.
Status guardFoldersAbove(std::string folder, bool followLinks) {
    // The step up comes before the first check, so the folder passed in is not judged here;
    // guardStoreFolder does that under stricter rules. To have a folder itself judged, a caller
    // passes a path one level below it.
    while (folder != "/") {
        const std::string above = folderOf(folder);
        if (above == folder) break;  // "." of a relative path: its caller refuses those
        folder = above;
        struct stat st {};
        if ((followLinks ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st)) != 0) continue;  // made later
        if (S_ISLNK(st.st_mode)) continue;  // judged by the folder that holds it and where it leads
        if (!ownerTrusted(st)) return refused("folder above", folder, st, anotherAccount());
        // 022 is the write bit of group and others. A folder with mode 1777 has both and the
        // sticky bit, so it passes, but the walk goes on above it; with mode 0777 it is refused.
        const bool othersWrite = (st.st_mode & 022) != 0;
        if (othersWrite && (st.st_mode & S_ISVTX) == 0)
            return refused("folder above", folder, st, "may be changed by others, who could put another store in its place");
        if (st.st_uid == 0 && !othersWrite) break;
    }
    return Status::Ok();
}

// The store's own folder: owner-only, repaired when it is ours and holds nothing but the store.
Status guardStoreFolder(const std::string& folder, const std::string& name, std::vector<std::string>& repaired) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return Status::Ok();  // made owner-only when the store is made
    if (S_ISLNK(st.st_mode)) return refused("folder", folder, st, "is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return refused("folder", folder, st, "is not a folder");
    if (!ownerTrusted(st)) return refused("folder", folder, st, anotherAccount());
    // Any permission bit for group or others matters here, not just write: mode 0750 leaves 050
    // and goes on to repair or refusal, 0700 leaves 0.
    if ((st.st_mode & 077) == 0) return Status::Ok();
    const bool ours = st.st_uid == ::geteuid();
    const bool onlyStore = holdsOnlyStore(folder, name);
    // The mode is changed only if nothing but the store lives here, as 0700 would shut other
    // accounts out of unrelated files. The change is reported through `repaired`, so it doesn't
    // happen silently.
    if (ours && onlyStore) {
        if (::chmod(folder.c_str(), 0700) != 0)
            return refused("folder", folder, st, fmt::format("lets others in and cannot be made owner-only: {}",
                                                              std::strerror(errno)));
        repaired.push_back(fmt::format("secrets store: the folder \"{}\" let others in (mode {}); now 0700", folder,
                                       modeText(st.st_mode)));
        return Status::Ok();
    }
    // For mode 0750, 0750 & 022 is 0, which gives "may be entered"; 0770 gives "may be changed".
    // If the folder holds only the store, it got here because it isn't ours, and the owner check
    // above leaves only root.
    std::string why = (st.st_mode & 022) != 0 ? "may be changed by others" : "may be entered by others";
    if (!onlyStore) why += " and holds other files, so it is not made owner-only";
    else why += " and is root's, so this program does not change it";
    return refused("folder", folder, st, why);
}

// One file of the store: ours and owner-only (repaired when it is ours), or root's and owner-only.
Status guardStoreFile(const std::string& path, std::vector<std::string>& repaired) {
    struct stat st {};
    // A missing file passes: the side files come and go with SQLite's use of the store, and the
    // main file may not have been made yet.
    if (::lstat(path.c_str(), &st) != 0) return Status::Ok();
    if (S_ISLNK(st.st_mode)) return refused("file", path, st, "is a symbolic link");
    if (!S_ISREG(st.st_mode)) return refused("file", path, st, "is not a regular file");
    if (!ownerTrusted(st)) return refused("file", path, st, anotherAccount());
    if ((st.st_mode & 077) == 0) return Status::Ok();
    // Only the owner's process repairs the mode. A root-owned file that lets others in is refused
    // when this program runs under another account.
    if (st.st_uid == ::geteuid()) {
        if (::chmod(path.c_str(), 0600) != 0)
            return refused("file", path, st, fmt::format("lets others in and cannot be made owner-only: {}",
                                                          std::strerror(errno)));
        repaired.push_back(fmt::format("secrets store: the file \"{}\" let others in (mode {}); now 0600", path,
                                       modeText(st.st_mode)));
        return Status::Ok();
    }
    return refused("file", path, st, (st.st_mode & 022) != 0 ? "may be changed by others" : "may be read by others");
}

}  // namespace

// Checks from the outside in: folders above, the store's folder, then its files, stopping at the
// first refusal. A mode is therefore repaired only once everything above it has passed. `repaired`
// may hold lines even when the result is a refusal, so callers should report it in both cases. An
// empty path passes, since there is nothing to check.
Status guardSecretsStore(const std::string& givenPath, std::vector<std::string>& repaired) {
    if (givenPath.empty()) return Status::Ok();
    // The walk over the folders above must reach "/": a relative path is made absolute first.
    std::string storePath;
    if (Status s = absoluteFromOutside(givenPath, "secrets store", storePath); !s) return s;
    const std::string folder = folderOf(storePath);
    const std::string name = storePath.substr(storePath.rfind('/') + 1);
    // A store directly under "/" has no folders above it; guardStoreFolder still judges "/"
    // itself.
    if (folder != "/") {
        if (Status s = guardFoldersAbove(folder, false); !s) return s;
        // A link on the way leads elsewhere: the folders where it leads count as well.
        char real[PATH_MAX];
        // The added "/x" is a dummy last part: guardFoldersAbove starts with the parent of its
        // argument, so the resolved folder itself is checked too. If the folders don't exist yet,
        // realpath fails and there is no link target to follow.
        if (::realpath(folderOf(folder).c_str(), real) && folderOf(folder) != real)
            if (Status s = guardFoldersAbove(std::string(real) + "/x", true); !s) return s;
    }
    if (Status s = guardStoreFolder(folder, name, repaired); !s) return s;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (Status s = guardStoreFile(storePath + suffix, repaired); !s) return s;
    return Status::Ok();
}

namespace {

// One file to its new place: a rename, or across file systems a copy (mode 0600) and unlink.
Status moveFile(const std::string& from, const std::string& to) {
    // On one file system the rename is a single step, so the file is seen either at its old place
    // or its new one. Only EXDEV leads to the copy below; other errors are returned with the
    // source still in place.
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    if (errno == ENOENT) return Status::Ok();
    if (errno != EXDEV) return Status::Error(errno, fmt::format("registry: cannot move {}: {}", from, std::strerror(errno)));
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Status::Error(errno, fmt::format("registry: cannot read {}: {}", from, std::strerror(errno)));
    // O_EXCL makes the open fail if something, even a symbolic link, already has that name, so the
    // copy doesn't write into a file it did not create.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // errno is saved first, because close may overwrite it before the message is built.
        const int err = errno;
        ::close(in);
        return Status::Error(err, fmt::format("registry: cannot create {}: {}", to, std::strerror(err)));
    }
    char buf[65536];
    int err = 0;
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        // A short write counts as a failure rather than being continued, so a partly written copy
        // is never taken for a whole one.
        if (n < 0 || ::write(out, buf, static_cast<size_t>(n)) != n) {
            err = errno != 0 ? errno : EIO;
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result decides as well; an
    // earlier error is kept as the cause.
    if (::close(out) != 0 && err == 0) err = errno;
    // On failure the partial copy is removed and the source stays. The source is unlinked only
    // after the copy was written and closed without error.
    if (err != 0) {
        ::unlink(to.c_str());
        return Status::Error(err, fmt::format("registry: cannot move {}: {}", from, std::strerror(err)));
    }
    ::unlink(from.c_str());
    return Status::Ok();
}

}  // namespace

// `moved` is true only when the whole set was moved. Ok with `moved` false means there was nothing
// to do, which callers must tell apart from a move.
Status moveSecretsStoreFiles(const std::string& from, const std::string& to, bool& moved) {
    moved = false;
    struct stat st {};
    // Three cases end here: the same path, no store at the old place, or a file already at the new
    // one. The last keeps an existing store from being replaced.
    if (from == to || ::stat(from.c_str(), &st) != 0 || ::stat(to.c_str(), &st) == 0) return Status::Ok();
    if (Status s = makeSecretsFolder(to); !s) return s;
    std::vector<std::string> repaired;
    // The new place is checked before any file goes there, so a refusal leaves the old store
    // untouched.
    if (Status s = guardSecretsStore(to, repaired); !s) return s;
    for (const std::string& line : repaired) debugOutput(line);
    // The main file last: until it is there the new place counts as holding no store.
    for (const char* suffix : {"-wal", "-shm", "-journal", ""})
        if (Status s = moveFile(from + suffix, to + suffix); !s) return s;
    moved = true;
    return Status::Ok();
}

// The environment is read anew on each call, but Registry keeps the stores it opened, so a changed
// variable affects it only for stores not yet opened or after reset().
StorePaths storePaths() {
    return {envOr("TAVRIX_REGISTRY", "/var/lib/tavrix/registry.db"), envOr("TAVRIX_USER_REGISTRY", userStorePath()),
            envOr("TAVRIX_SECRETS", kSecretsDefault)};
}

namespace {

// The values index Stores::open, so kStoreCount must stay last to give the array its size.
enum StoreKind { kMachine, kUser, kSecrets, kStoreCount };

// LocalMachine and ClassesRoot share the machine store; their keys stay apart through the tree
// name that fullKey puts in front.
StoreKind kindOf(RegRoot root) {
    switch (root) {
        case RegRoot::CurrentUser: return kUser;
        case RegRoot::Secrets: return kSecrets;
        case RegRoot::LocalMachine:
        case RegRoot::ClassesRoot: break;
    }
    return kMachine;
}

// `mu` guards both the slots and secretsRefused. An empty slot means not opened yet; a failed open
// fills its slot too, with a store that reports the error.
struct Stores {
    std::mutex mu;
    std::shared_ptr<RegistryStore> open[kStoreCount];
    std::optional<Status> secretsRefused;  // why this process leaves the secrets store alone
};

// Built on first use, which C++ makes thread-safe, so other static initialisers may call in
// without depending on link order.
Stores& stores() {
    static Stores s;
    return s;
}

// Runs with Stores::mu held by Registry::store, so it must not call back into Registry::store or
// refuseSecretsStore. The result is never null: failures come back as a store whose reads and
// writes return the reason.
std::shared_ptr<RegistryStore> openStore(StoreKind kind, const std::optional<Status>& secretsRefused) {
    const StorePaths paths = storePaths();
    // This comes before any check or repair, so a refused secrets store is not touched on disk.
    if (kind == kSecrets && secretsRefused) return RegistryStore::unopened(paths.secrets, *secretsRefused);
    std::string path;
    StoreAccess access = StoreAccess::personal();
    switch (kind) {
        case kMachine:
            path = paths.machine;
            access = StoreAccess::machine();
            break;
        case kUser:
            path = paths.user;
            break;
        default:
            path = paths.secrets;
            access = StoreAccess::secrets();
            break;
    }
    if (kind == kSecrets) {
        // Every program that opens the store comes here: nothing is read or written in a place
        // another account could have chosen or may read.
        std::vector<std::string> repaired;
        const Status guarded = guardSecretsStore(path, repaired);
        // Repairs are logged before the verdict is looked at, since a mode may have been changed
        // even when a later check refused the store.
        for (const std::string& line : repaired) debugOutput(line);
        if (!guarded) {
            debugOutput(guarded.message());
            return RegistryStore::unopened(path, guarded);
        }
    }
    Status status;
    auto store = RegistryStore::open(path, access, &status);
    // The store is returned after a failure as well. Registry::store keeps it, so the open isn't
    // tried again until reset().
    if (!status) {
        debugOutput(status.message());
    } else if (store->readOnly()) {
        debugOutput(fmt::format("registry: {} is open read-only", path));
    }
    return store;
}

// The tree name becomes the top-level key: LocalMachine with Software\X gives HKLM\Software\X. An
// empty key gives "HKLM\", whose trailing backslash splitKey ignores, so it names the root itself.
std::string fullKey(RegRoot root, std::string_view key) {
    std::string full = Registry::treeName(root);
    full += '\\';
    full += key;
    return full;
}

}  // namespace

std::string RegValue::asString() const { return data; }

// Reads the bytes as little-endian whatever the host's order. For 2C 01 00 00 the loop goes from
// the last byte down: 0, 0, 1, then 1 * 256 + 0x2C = 300. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended into the higher bits.
std::optional<uint32_t> RegValue::asDword() const {
    if (type != RegType::Dword || data.size() != 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return v;
}

// Each NUL ends one entry: "a\0b\0" gives "a" at 0 and "b" at 2, then pos is 4 and the loop ends.
// Empty entries are kept, so "a\0\0" gives "a" and "". Empty data gives an empty list.
std::vector<std::string> RegValue::asMultiSz() const {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos) end = data.size();  // last entry without its terminator
        out.push_back(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// The inverse of asMultiSz: {"a", "b"} becomes the four bytes "a\0b\0", with no extra NUL closing
// the list, as that would read back as an empty entry. An entry must not contain a NUL itself, or
// it comes back as two.
std::string joinMultiSz(const std::vector<std::string>& entries) {
    std::string data;
    for (const auto& e : entries) {
        data += e;
        data += '\0';
    }
    return data;
}

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

// Dropping the slot makes the next Registry::store(Secrets) build an unopened store carrying
// `why`. A shared_ptr handed out earlier still reaches the old store. Only the presence of a
// status is tested later, not its value, and reset() lifts the refusal.
void refuseSecretsStore(const Status& why) {
    auto& s = stores();
    std::lock_guard lock(s.mu);
    s.secretsRefused = why;
    s.open[kSecrets].reset();
}

// Forgets the stores so that the next access reads the paths again and reopens. Callers that still
// hold a shared_ptr keep their store open until they let go.
void Registry::reset() {
    auto& s = stores();
    std::lock_guard lock(s.mu);
    for (auto& store : s.open) store.reset();
    s.secretsRefused.reset();
}

// Opens on first use under the lock, so two threads can't open the same kind twice. The lock
// covers only the lookup and opening; the caller's work on the store runs after its release, kept
// alive by the returned shared_ptr. The result is never null, so the methods below use it
// directly.
std::shared_ptr<RegistryStore> Registry::store(RegRoot root) {
    auto& s = stores();
    std::lock_guard lock(s.mu);
    auto& slot = s.open[kindOf(root)];
    if (!slot) slot = openStore(kindOf(root), s.secretsRefused);
    return slot;
}

// These names are part of the stored keys, so changing one would leave the values already written
// under it out of reach.
std::string Registry::treeName(RegRoot root) {
    switch (root) {
        case RegRoot::LocalMachine: return "HKLM";
        case RegRoot::ClassesRoot: return "HKCR";
        case RegRoot::CurrentUser: return "HKCU";
        case RegRoot::Secrets: return "SECRETS";
    }
    // Reached only by a value outside the enum; it matches kindOf, which sends such a value to the
    // machine store.
    return "HKLM";
}

bool Registry::keyExists(RegRoot root, std::string_view key) {
    return store(root)->keyExists(fullKey(root, key));
}

// Missing parent keys are created too, and a key that already exists is no error.
Status Registry::createKey(RegRoot root, std::string_view key) {
    return store(root)->createKey(fullKey(root, key));
}

// Removes the key with its sub-keys and their values in one transaction. An empty key names a
// root, which the store refuses with EINVAL; a missing key gives ENOENT.
Status Registry::deleteKey(RegRoot root, std::string_view key) {
    return store(root)->deleteKey(fullKey(root, key));
}

std::vector<std::string> Registry::subKeys(RegRoot root, std::string_view key) {
    return store(root)->subKeys(fullKey(root, key));
}

std::vector<RegValue> Registry::values(RegRoot root, std::string_view key) {
    return store(root)->values(fullKey(root, key));
}

// A missing value and a failed read both give nullopt; the store sends the error of the latter to
// the debug output.
std::optional<RegValue> Registry::getValue(RegRoot root, std::string_view key, std::string_view name) {
    return store(root)->getValue(fullKey(root, key), name);
}

namespace {
// A value of another type is treated like a missing one, with no conversion between types.
std::optional<RegValue> typed(std::optional<RegValue> v, RegType type) {
    if (v && v->type != type) return std::nullopt;
    return v;
}
}  // namespace

std::optional<std::string> Registry::getString(RegRoot root, std::string_view key, std::string_view name) {
    auto v = typed(getValue(root, key, name), RegType::Sz);
    if (!v) return std::nullopt;
    return v->data;
}

// Needs no typed() call, as asDword itself tests the type and the length of 4 bytes.
std::optional<uint32_t> Registry::getDword(RegRoot root, std::string_view key, std::string_view name) {
    auto v = getValue(root, key, name);
    if (!v) return std::nullopt;
    return v->asDword();
}

std::optional<std::vector<std::string>> Registry::getMultiSz(RegRoot root, std::string_view key,
                                                             std::string_view name) {
    auto v = typed(getValue(root, key, name), RegType::MultiSz);
    if (!v) return std::nullopt;
    return v->asMultiSz();
}

std::optional<std::string> Registry::getBinary(RegRoot root, std::string_view key, std::string_view name) {
    auto v = typed(getValue(root, key, name), RegType::Binary);
    if (!v) return std::nullopt;
    return v->data;
}

namespace {
// The setters all meet here; the store creates missing keys and updates an existing value in
// place, even when its type changes. It takes the Registry because this free function needs its
// store() lookup.
Status setTyped(Registry& reg, RegRoot root, std::string_view key, std::string_view name,
                RegType type, std::string data) {
    RegValue v;
    v.name = std::string(name);
    v.type = type;
    v.data = std::move(data);
    return reg.store(root)->setValue(fullKey(root, key), v);
}
}  // namespace

Status Registry::setString(RegRoot root, std::string_view key, std::string_view name, std::string_view v) {
    return setTyped(*this, root, key, name, RegType::Sz, std::string(v));
}

// Writes the byte order asDword reads: 300 is stored as 2C 01 00 00, so a store file reads the
// same on any host.
Status Registry::setDword(RegRoot root, std::string_view key, std::string_view name, uint32_t v) {
    std::string data(4, '\0');
    for (size_t i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return setTyped(*this, root, key, name, RegType::Dword, std::move(data));
}

Status Registry::setMultiSz(RegRoot root, std::string_view key, std::string_view name,
                            const std::vector<std::string>& v) {
    return setTyped(*this, root, key, name, RegType::MultiSz, joinMultiSz(v));
}

Status Registry::setBinary(RegRoot root, std::string_view key, std::string_view name, std::string_view v) {
    return setTyped(*this, root, key, name, RegType::Binary, std::string(v));
}

// A missing key or value is reported as ENOENT, so callers that only want the value gone must
// accept that code.
Status Registry::deleteValue(RegRoot root, std::string_view key, std::string_view name) {
    return store(root)->deleteValue(fullKey(root, key), name);
}

}  // namespace tavrix::platform
