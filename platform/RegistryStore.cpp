// One registry store: an SQLite file shared by several processes.
//
// Tables: keys(id, parent, name) with top-level keys under parent 0, and vals(id, key, name,
// type, data). Names are unique per parent ignoring ASCII case (COLLATE NOCASE) and keep the
// spelling they were created with; the value rowid gives the creation order (a rewrite
// updates in place, so a value keeps its position).
//
// Writers start with BEGIN IMMEDIATE so a read-modify-write in transaction() is serialised
// across processes; the busy timeout makes the other process wait instead of failing. WAL lets
// readers go on while one process writes. The WAL files are kept after close (PERSIST_WAL), so
// a process that may only read the store can still open it in a folder it cannot write.
//
// A writable store has a second connection for reads, with a lock of its own: a write that
// waits for another process's lock holds only the write side, so the process's other threads
// read on meanwhile (the last committed state; inside its own transaction a thread reads what
// it wrote).
#include "tavrix/platform/Registry.h"

#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "RegistryPath.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/Debug.h"

namespace tavrix::platform {

namespace {

constexpr int kBusyTimeoutMs = 15000;

// How long a connection waits for another process's write; test builds may shorten it, so that a
// held store can be tried without waiting the whole time.
int busyTimeoutMs() {
#ifdef TAVRIX_TEST_HOOKS
    if (const char* ms = std::getenv("TAVRIX_TEST_REGISTRY_BUSY_MS"); ms != nullptr && *ms != '\0')
        return std::atoi(ms);
#endif
    return kBusyTimeoutMs;
}

// Marks a file as a registry store ("TVRG"): another program's SQLite file is never taken for one.
constexpr int64_t kApplicationId = 0x54565247;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));";

// A prepared statement that finalises itself. A statement that failed to prepare steps to
// SQLITE_MISUSE; its cause stays in the connection's error message.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    void bind(int i, std::string_view v) {
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::string_view v) {
        sqlite3_bind_blob(st_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
    }
    int step() { return st_ ? sqlite3_step(st_) : SQLITE_MISUSE; }
    void reset() { sqlite3_reset(st_); }
    int64_t integer(int col) { return sqlite3_column_int64(st_, col); }
    std::string bytes(int col) {
        const void* p = sqlite3_column_blob(st_, col);
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_OK;
};

std::optional<gid_t> tavrixGroup() {
    struct group grp {};
    struct group* found = nullptr;
    char buf[4096];
    if (getgrnam_r("tavrix", &grp, buf, sizeof buf, &found) == 0 && found) return found->gr_gid;
    return std::nullopt;
}

void giveGroup(int fd, const char* path) {
    auto gid = tavrixGroup();
    if (!gid) return;  // no such group here: the file keeps its owner's group
    int rc = fd >= 0 ? fchown(fd, static_cast<uid_t>(-1), *gid)
                     : chown(path, static_cast<uid_t>(-1), *gid);
    (void)rc;  // not a member of the group: the file keeps its owner's group
}

std::string parentDir(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Status errnoStatus(int err, std::string_view what, std::string_view path) {
    return Status::Error(err, fmt::format("registry: {} {}: {}", what, path, std::strerror(err)));
}

// Creates the missing folders of a new store. A folder needs its search bit, so a shared
// store's folders get 02770 (set-group-id keeps the group on files made inside) and a
// personal one 0700. Existing folders are left as they are.
Status makeDirs(const std::string& dir, const StoreAccess& access) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Status::Ok();
        return Status::Error(ENOTDIR, fmt::format("registry: {} is not a folder", dir));
    }
    if (dir != "/" && dir != ".") {
        if (Status s = makeDirs(parentDir(dir), access); !s) return s;
    }
    mode_t mode = access.shared ? 02770 : 0700;
    if (mkdir(dir.c_str(), mode) != 0) {
        if (errno == EEXIST) return Status::Ok();
        return errnoStatus(errno, "cannot create folder", dir);
    }
    if (access.shared) giveGroup(-1, dir.c_str());
    chmod(dir.c_str(), mode);  // mkdir is limited by the umask
    return Status::Ok();
}

// Creates an empty store file with the exact mode and group.
Status createFile(const std::string& path, const StoreAccess& access) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(access.fileMode));
    if (fd < 0) {
        if (errno == EEXIST) return Status::Ok();
        return errnoStatus(errno, "cannot create", path);
    }
    fchmod(fd, static_cast<mode_t>(access.fileMode));
    if (access.shared) giveGroup(fd, path.c_str());
    ::close(fd);
    return Status::Ok();
}

std::string uriEscape(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            out += fmt::format("%{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

struct RegistryStore::Impl {
    std::string path;
    bool readOnly = false;
    sqlite3* db = nullptr;      // writes, and every read of a read-only store
    sqlite3* reader = nullptr;  // reads of a writable store
    Status openError;  // why db is null
    mutable std::recursive_mutex writeMu;  // db
    mutable std::mutex readMu;             // reader
    // The thread inside a write, whose reads must see its own uncommitted changes.
    mutable std::atomic<std::thread::id> writer{};

    ~Impl() { closeDb(); }

    void closeDb() {
        if (reader) sqlite3_close_v2(reader);
        reader = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    Status sqlError(sqlite3* c, std::string_view what) const {
        return Status::Error(sqlite3_extended_errcode(c),
                             fmt::format("registry: {} in {}: {}", what, path, sqlite3_errmsg(c)));
    }
    Status sqlError(std::string_view what) const { return sqlError(db, what); }

    // Holds the write side for the scope; reads of this thread meanwhile go through db.
    class WriteLock {
    public:
        explicit WriteLock(const Impl& impl) : impl_(impl), lock_(impl.writeMu) {
            before_ = impl_.writer.exchange(std::this_thread::get_id());
        }
        ~WriteLock() { impl_.writer.store(before_); }
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;

    private:
        const Impl& impl_;
        std::lock_guard<std::recursive_mutex> lock_;
        std::thread::id before_;
    };

    Status execOn(sqlite3* c, const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(c, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            Status s = Status::Error(sqlite3_extended_errcode(c),
                                     fmt::format("registry: {}: {}", path, err ? err : "?"));
            sqlite3_free(err);
            return s;
        }
        return Status::Ok();
    }
    Status exec(const char* sql) { return execOn(db, sql); }

    // Whether the file is a store: our application id, or (a store made before the id was
    // written) exactly our two tables. `fresh`: an empty file, to be made a store.
    Status identify(bool& fresh) {
        fresh = false;
        Stmt id(db, "PRAGMA application_id");
        if (id.step() != SQLITE_ROW) return sqlError("cannot read");
        int64_t appId = id.integer(0);
        Stmt pages(db, "PRAGMA page_count");
        if (pages.step() != SQLITE_ROW) return sqlError("cannot read");
        std::vector<std::string> tables;
        Stmt names(db, "SELECT name FROM sqlite_master WHERE type='table' "
                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        int rc;
        while ((rc = names.step()) == SQLITE_ROW) tables.push_back(names.bytes(0));
        if (rc != SQLITE_DONE) return sqlError("cannot read");
        if (appId == kApplicationId) return Status::Ok();
        if (appId == 0 && tables == std::vector<std::string>{"keys", "vals"}) return Status::Ok();
        if (appId == 0 && tables.empty() && pages.integer(0) == 0) {
            fresh = true;
            return Status::Ok();
        }
        std::string list;
        for (const auto& t : tables) list += (list.empty() ? "" : ", ") + t;
        return Status::Error(EINVAL, fmt::format("registry: {} is not a registry store (application "
                                                 "id 0x{:08x}, tables: {}); it was left unchanged",
                                                 path, static_cast<uint32_t>(appId),
                                                 list.empty() ? "none" : list));
    }

    // A new store: id and tables in one transaction, before the file turns to WAL.
    Status format() {
        if (Status s = exec("BEGIN IMMEDIATE"); !s) return s;
        Status s = exec(fmt::format("PRAGMA application_id={}", kApplicationId).c_str());
        if (s) s = exec(kSchema);
        if (!s) {
            (void)exec("ROLLBACK");
            return s;
        }
        return exec("COMMIT");
    }

    Status openWritable() {
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) return sqlError("cannot open");
        sqlite3_busy_timeout(db, busyTimeoutMs());
        bool fresh = false;
        if (Status s = identify(fresh); !s) return s;
        if (fresh) {
            if (Status s = format(); !s) return s;
        }
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        {
            Stmt wal(db, "PRAGMA journal_mode=WAL");
            if (wal.step() != SQLITE_ROW || wal.bytes(0) != "wal") return sqlError("cannot use WAL");
        }
        (void)exec("PRAGMA journal_size_limit=1048576");  // the kept WAL file stays small
        if (Status s = exec("BEGIN IMMEDIATE"); !s) return s;
        if (Status s = exec(kSchema); !s) {
            (void)exec("ROLLBACK");
            return s;
        }
        if (Status s = exec("COMMIT"); !s) return s;
        openReader();
        return Status::Ok();
    }

    // Without it, reads share the write side and wait behind a write's busy wait.
    void openReader() {
        sqlite3* c = nullptr;
        if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            int persist = 1;
            sqlite3_file_control(c, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            // A WAL reader waits only for another connection's recovery of the WAL index.
            sqlite3_busy_timeout(c, busyTimeoutMs());
            reader = c;
            return;
        }
        debugOutput(fmt::format("registry: {}: no read connection ({}); reads wait for writes",
                                path, c ? sqlite3_errmsg(c) : "out of memory"));
        sqlite3_close_v2(c);
    }

    Status probe() {
        bool fresh = false;  // an empty file reads as an empty store
        return identify(fresh);
    }

    // Read-only: first a normal shared connection (sees other processes' changes); when the
    // WAL index cannot be used, the file as an immutable snapshot.
    Status openReadOnly() {
        readOnly = true;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (db) sqlite3_busy_timeout(db, busyTimeoutMs());
        Status s = db ? probe() : Status::Error(ENOMEM, "registry: out of memory");
        if (s) return s;
        closeDb();
        std::string uri = "file:" + uriEscape(path) + "?immutable=1";
        sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        if (db && probe()) return Status::Ok();
        closeDb();
        return s;
    }

    Status open(const StoreAccess& access, bool wantReadOnly) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return Status::Error(EINVAL, fmt::format("registry: {} is not a regular file", path));
        }
        if (!wantReadOnly) {
            if (::access(path.c_str(), F_OK) != 0) {
                Status s = makeDirs(parentDir(path), access);
                if (s) s = createFile(path, access);
                if (!s) return s;  // nothing there to read either
            }
            if (::access(path.c_str(), R_OK | W_OK) == 0) {
                Status s = openWritable();
                if (s || notStore(s)) return s;
                // e.g. a folder we cannot write: the WAL files cannot be made
                debugOutput(fmt::format("{}; opening read-only", s.message()));
                closeDb();
            }
        }
        if (::access(path.c_str(), R_OK) != 0) return errnoStatus(errno, "cannot read", path);
        return openReadOnly();
    }

    // Damaged, or not a store at all: opening read-only would not help.
    static bool notStore(const Status& s) {
        int primary = s.code() & 0xFF;
        return s.code() == EINVAL || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

    // Why reads fail when the store could not be opened.
    Status unreadable() const {
        return Status::Error(openError.code(), fmt::format("registry: store {} cannot be read ({})", path,
                                                           openError.message()));
    }

    Status notWritable() const {
        if (!db) {
            return Status::Error(openError.code(), fmt::format("registry: store {} is not available; "
                                                               "the change was not written ({})",
                                                               path, openError.message()));
        }
        return Status::Error(EROFS, fmt::format("registry: store {} is open read-only; the change "
                                                "was not written", path));
    }

    bool inTransaction() const { return sqlite3_get_autocommit(db) == 0; }

    // The start or end of a write refused by SQLite, with the cause as an errno a caller can
    // tell the user: held by another process's write, a full disk, a store that became read-only.
    Status refusedWrite(const Status& s) const {
        if (s) return s;
        int err = 0;
        const char* why = nullptr;
        switch (s.code() & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: err = EBUSY, why = "is held by another process's write"; break;
        case SQLITE_FULL: err = ENOSPC, why = "has no room left"; break;
        case SQLITE_READONLY: err = EROFS, why = "cannot be written"; break;
        case SQLITE_IOERR: err = EIO, why = "gives an input/output error"; break;
        default: return s;
        }
        return Status::Error(err, fmt::format("registry: store {} {}; the change was not written ({})", path,
                                              why, s.message()));
    }

    // Runs body in a write transaction unless one is already open on this connection.
    Status write(const std::function<Status()>& body) {
        if (!db || readOnly) return notWritable();
        if (inTransaction()) return body();
        // Another process's write transaction holds the store for up to the busy time-out.
        ScopedBlockingCall blocking("registry write");
        if (Status s = exec("BEGIN IMMEDIATE"); !s) return refusedWrite(s);
        Status result;
        try {
            result = body();
        } catch (...) {
            (void)exec("ROLLBACK");
            throw;
        }
        if (result) result = refusedWrite(exec("COMMIT"));
        if (!result && inTransaction()) (void)exec("ROLLBACK");
        return result;
    }

    // Runs body on one consistent snapshot of connection c (unless a transaction is open on it).
    Status readOn(sqlite3* c, const std::function<Status(sqlite3*)>& body) {
        const ScopedAllowBlocking allowed(kRegistryRead);
        bool own = sqlite3_get_autocommit(c) != 0;
        if (own) {
            if (Status s = execOn(c, "BEGIN"); !s) return s;
        }
        Status s = body(c);
        if (own) (void)execOn(c, s ? "COMMIT" : "ROLLBACK");
        return s;
    }

    // A read of the thread inside a write goes through the write side; any other through the
    // read connection, so it never waits for a write that waits for another process.
    Status read(const std::function<Status(sqlite3*)>& body) {
        if (!db) return unreadable();
        if (reader && writer.load() != std::this_thread::get_id()) {
            std::lock_guard lock(readMu);
            return readOn(reader, body);
        }
        std::lock_guard lock(writeMu);
        return readOn(db, body);
    }

    // SQLITE_DONE after the rows: anything else is a read error (a damaged page, ...).
    Status done(sqlite3* c, int rc, std::string_view what) const {
        return rc == SQLITE_DONE ? Status::Ok() : sqlError(c, what);
    }

    // The key's id; 0 when any component is missing.
    Status find(sqlite3* c, const std::vector<std::string_view>& parts, int64_t& id) {
        Stmt st(c, "SELECT id FROM keys WHERE parent=?1 AND name=?2");
        id = 0;
        for (auto part : parts) {
            st.bind(1, id);
            st.bind(2, part);
            int rc = st.step();
            if (rc != SQLITE_ROW) {
                id = 0;
                return done(c, rc, "cannot read key");
            }
            id = st.integer(0);
            st.reset();
        }
        return Status::Ok();
    }


    // Finds or creates the key chain.
    Status create(const std::vector<std::string_view>& parts, int64_t& id) {
        id = 0;
        if (parts.size() > kMaxKeyDepth + 1) {  // the tree name comes first
            return Status::Error(EINVAL, fmt::format("registry: a key may be at most {} levels deep, "
                                                     "not {}", kMaxKeyDepth, parts.size() - 1));
        }
        Stmt ins(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2) "
                     "ON CONFLICT(parent, name) DO NOTHING");
        Stmt sel(db, "SELECT id FROM keys WHERE parent=?1 AND name=?2");
        for (auto part : parts) {
            ins.bind(1, id);
            ins.bind(2, part);
            if (ins.step() != SQLITE_DONE) return sqlError("cannot create key");
            ins.reset();
            sel.bind(1, id);
            sel.bind(2, part);
            if (sel.step() != SQLITE_ROW) return sqlError("cannot create key");
            id = sel.integer(0);
            sel.reset();
        }
        return Status::Ok();
    }

    // The sub-tree below `parts`: one query for its keys, one for their values, then the
    // depth-first order in memory. Parent links are followed at most once each, so even a
    // damaged store with a loop of keys ends.
    Status tree(sqlite3* c, const std::vector<std::string_view>& parts, std::string_view key,
                std::vector<RegTreeKey>& out) {
        int64_t top = 0;
        if (Status s = find(c, parts, top); !s) return s;
        if (top == 0 && parts.size() > 1) {
            return Status::Error(ENOENT, fmt::format("registry: no key \"{}\"", key));
        }
        out.push_back({});
        if (top == 0) return Status::Ok();  // a root tree nobody has written to yet
        struct Node {
            std::string name;
            std::vector<int64_t> children;
            size_t index = 0;  // in out, once placed
        };
        std::unordered_map<int64_t, Node> nodes;
        Stmt keys(c, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION "
                      " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
                      "SELECT id, parent, name FROM keys WHERE id IN sub AND id<>?1");
        keys.bind(1, top);
        int rc;
        while ((rc = keys.step()) == SQLITE_ROW) {
            int64_t id = keys.integer(0);
            nodes[id].name = keys.bytes(2);
            nodes[keys.integer(1)].children.push_back(id);
        }
        if (Status s = done(c, rc, "cannot read keys"); !s) return s;
        // Depth first, sub-keys sorted, without recursion.
        std::vector<std::pair<int64_t, std::string>> todo{{top, ""}};
        std::unordered_set<int64_t> placed;
        out.clear();
        while (!todo.empty()) {
            auto [id, path] = std::move(todo.back());
            todo.pop_back();
            if (!placed.insert(id).second) continue;
            Node& node = nodes[id];
            node.index = out.size();
            out.push_back({path, {}});
            std::vector<int64_t> kids = node.children;
            std::sort(kids.begin(), kids.end(), [&](int64_t a, int64_t b) {
                return detail::nameLess(nodes[a].name, nodes[b].name);
            });
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
                todo.emplace_back(*it, path.empty() ? nodes[*it].name : path + "\\" + nodes[*it].name);
            }
        }
        Stmt vals(c, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION "
                      " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
                      "SELECT key, name, type, data FROM vals WHERE key IN sub ORDER BY id");
        vals.bind(1, top);
        while ((rc = vals.step()) == SQLITE_ROW) {
            auto it = nodes.find(vals.integer(0));
            if (it == nodes.end() || !placed.count(it->first)) continue;
            RegValue v;
            v.name = vals.bytes(1);
            v.type = static_cast<RegType>(vals.integer(2));
            v.data = vals.bytes(3);
            out[it->second.index].values.push_back(std::move(v));
        }
        return done(c, rc, "cannot read values");
    }

    RegValue valueFrom(Stmt& st) {
        RegValue v;
        v.name = st.bytes(0);
        v.type = static_cast<RegType>(st.integer(1));
        v.data = st.bytes(2);
        return v;
    }
};

RegistryStore::RegistryStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryStore::~RegistryStore() = default;

std::shared_ptr<RegistryStore> RegistryStore::open(const std::string& path, Status* status,
                                                   bool readOnly) {
    return open(path, StoreAccess::personal(), status, readOnly);
}

std::shared_ptr<RegistryStore> RegistryStore::open(const std::string& path,
                                                   const StoreAccess& access, Status* status,
                                                   bool readOnly) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    Status s = path.empty() ? Status::Error(EINVAL, "registry: no store path") : impl->open(access, readOnly);
    if (!s) {
        impl->closeDb();
        impl->readOnly = true;
        impl->openError = s;
    }
    if (status) *status = s;
    return std::shared_ptr<RegistryStore>(new RegistryStore(std::move(impl)));
}

std::shared_ptr<RegistryStore> RegistryStore::unopened(const std::string& path, const Status& why) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->readOnly = true;
    impl->openError = why;
    return std::shared_ptr<RegistryStore>(new RegistryStore(std::move(impl)));
}

const std::string& RegistryStore::path() const { return impl_->path; }
bool RegistryStore::readOnly() const { return impl_->readOnly; }

Status RegistryStore::keyExists(std::string_view key, bool& exists) const {
    auto parts = detail::splitKey(key);
    exists = false;
    return impl_->read([&](sqlite3* c) {
        int64_t id = 0;
        Status s = impl_->find(c, parts, id);
        exists = s && (parts.size() <= 1 || id != 0);  // roots always exist
        return s;
    });
}

namespace {
// The old reads: nothing found on an error, which goes to the debug sink.
template <class T>
T orEmpty(const Status& s, T value) {
    if (s) return value;
    debugOutput(s.message());
    return T{};
}
}  // namespace

bool RegistryStore::keyExists(std::string_view key) const {
    bool exists = false;
    Status s = keyExists(key, exists);
    return orEmpty(s, exists);
}

Status RegistryStore::createKey(std::string_view key) {
    Impl::WriteLock lock(*impl_);
    auto parts = detail::splitKey(key);
    return impl_->write([&] {
        int64_t id = 0;
        return impl_->create(parts, id);
    });
}

Status RegistryStore::deleteKey(std::string_view key) {
    Impl::WriteLock lock(*impl_);
    auto parts = detail::splitKey(key);
    if (parts.size() < 2) {
        return Status::Error(EINVAL, fmt::format("registry: a root key cannot be deleted: \"{}\"", key));
    }
    return impl_->write([&] {
        int64_t id = 0;
        if (Status f = impl_->find(impl_->db, parts, id); !f) return f;
        if (id == 0) return Status::Error(ENOENT, fmt::format("registry: no key \"{}\"", key));
        static const char* const kSql[] = {
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
            "DELETE FROM vals WHERE key IN sub",
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
            "DELETE FROM keys WHERE id IN sub",
        };
        for (const char* sql : kSql) {
            Stmt st(impl_->db, sql);
            st.bind(1, id);
            if (st.step() != SQLITE_DONE) return impl_->sqlError("cannot delete key");
        }
        return Status::Ok();
    });
}

Status RegistryStore::subKeys(std::string_view key, std::vector<std::string>& names) const {
    auto parts = detail::splitKey(key);
    names.clear();
    Status s = impl_->read([&](sqlite3* c) {
        int64_t id = 0;
        if (Status f = impl_->find(c, parts, id); !f) return f;
        if (id == 0 && !parts.empty()) return Status::Ok();
        Stmt st(c, "SELECT name FROM keys WHERE parent=?1");
        st.bind(1, id);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) names.push_back(st.bytes(0));
        return impl_->done(c, rc, "cannot read keys");
    });
    if (!s) names.clear();
    std::sort(names.begin(), names.end(), detail::nameLess);
    return s;
}

std::vector<std::string> RegistryStore::subKeys(std::string_view key) const {
    std::vector<std::string> names;
    Status s = subKeys(key, names);
    return orEmpty(s, std::move(names));
}

Status RegistryStore::values(std::string_view key, std::vector<RegValue>& out) const {
    auto parts = detail::splitKey(key);
    out.clear();
    Status s = impl_->read([&](sqlite3* c) {
        int64_t id = 0;
        if (Status f = impl_->find(c, parts, id); !f || id == 0) return f;
        Stmt st(c, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id");
        st.bind(1, id);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) out.push_back(impl_->valueFrom(st));
        return impl_->done(c, rc, "cannot read values");
    });
    if (!s) out.clear();
    return s;
}

std::vector<RegValue> RegistryStore::values(std::string_view key) const {
    std::vector<RegValue> out;
    Status s = values(key, out);
    return orEmpty(s, std::move(out));
}

Status RegistryStore::getValue(std::string_view key, std::string_view name,
                               std::optional<RegValue>& out) const {
    auto parts = detail::splitKey(key);
    out.reset();
    Status s = impl_->read([&](sqlite3* c) {
        int64_t id = 0;
        if (Status f = impl_->find(c, parts, id); !f || id == 0) return f;
        Stmt st(c, "SELECT name, type, data FROM vals WHERE key=?1 AND name=?2");
        st.bind(1, id);
        st.bind(2, name);
        int rc = st.step();
        if (rc == SQLITE_ROW) {
            out = impl_->valueFrom(st);
            return Status::Ok();
        }
        return impl_->done(c, rc, "cannot read value");
    });
    if (!s) out.reset();
    return s;
}

std::optional<RegValue> RegistryStore::getValue(std::string_view key, std::string_view name) const {
    std::optional<RegValue> out;
    Status s = getValue(key, name, out);
    return orEmpty(s, std::move(out));
}

Status RegistryStore::tree(std::string_view key, std::vector<RegTreeKey>& out) const {
    auto parts = detail::splitKey(key);
    out.clear();
    Status s = impl_->read([&](sqlite3* c) { return impl_->tree(c, parts, key, out); });
    if (!s) out.clear();
    return s;
}

Status RegistryStore::setValue(std::string_view key, const RegValue& value) {
    switch (value.type) {
        case RegType::Sz:
        case RegType::MultiSz:
        case RegType::Binary:
            break;
        case RegType::Dword:
            if (value.data.size() == 4) break;
            return Status::Error(EINVAL, fmt::format("registry: DWORD value \"{}\" needs 4 bytes, "
                                                     "not {}", value.name, value.data.size()));
        default:
            return Status::Error(EINVAL, fmt::format("registry: value \"{}\" has unknown type {}",
                                                     value.name, static_cast<uint32_t>(value.type)));
    }
    Impl::WriteLock lock(*impl_);
    auto parts = detail::splitKey(key);
    return impl_->write([&] {
        int64_t id = 0;
        if (Status s = impl_->create(parts, id); !s) return s;
        Stmt st(impl_->db, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                           "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
        st.bind(1, id);
        st.bind(2, value.name);
        st.bind(3, static_cast<int64_t>(value.type));
        st.bindBlob(4, value.data);
        if (st.step() != SQLITE_DONE) return impl_->sqlError("cannot write value");
        return Status::Ok();
    });
}

Status RegistryStore::deleteValue(std::string_view key, std::string_view name) {
    Impl::WriteLock lock(*impl_);
    auto parts = detail::splitKey(key);
    return impl_->write([&] {
        int64_t id = 0;
        if (Status f = impl_->find(impl_->db, parts, id); !f) return f;
        if (id == 0) return Status::Error(ENOENT, fmt::format("registry: no key \"{}\"", key));
        Stmt st(impl_->db, "DELETE FROM vals WHERE key=?1 AND name=?2");
        st.bind(1, id);
        st.bind(2, name);
        if (st.step() != SQLITE_DONE) return impl_->sqlError("cannot delete value");
        if (sqlite3_changes(impl_->db) == 0) {
            return Status::Error(ENOENT, fmt::format("registry: no value \"{}\" in \"{}\"", name, key));
        }
        return Status::Ok();
    });
}

Status RegistryStore::transaction(const std::function<Status(RegistryStore&)>& body) {
    Impl::WriteLock lock(*impl_);
    return impl_->write([&] { return body(*this); });
}

}  // namespace tavrix::platform
