#pragma once
// The one way the programs write a file that someone relies on (a project, a setting, a saved
// page, a download, a job file another program picks up): the bytes go to a temporary file in
// the target's folder, are flushed to the disk and only then renamed over the target. A write
// that fails (a full disk) or is killed leaves the old file as it was and no cut file under the
// target's name; every failure keeps its true reason for the caller to say.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix::platform {

class ReplacingFile {
public:
    ReplacingFile() = default;
    // Not committed: the temporary file goes.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file beside `target` (a hidden name that starts with "." and the
    // target's name). An existing target keeps its mode, a new one gets `mode` less the
    // umask, as open(2) would give it. False with error() when the folder takes no file or the target is not a regular
    // file (kNotRegularFile).
    [[nodiscard]] bool open(const std::string& target, unsigned mode = 0644);
    // Appends bytes; false with error() (the first failure sticks: later calls do nothing).
    [[nodiscard]] bool write(const void* data, std::size_t size);
    [[nodiscard]] bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Flushes the bytes to the disk, closes and renames over the target (then flushes the
    // folder); false with error() when any of it fails, and the temporary file goes.
    [[nodiscard]] bool commit();
    // Drops what was written; the target stays as it was.
    void abandon();
    // For a file others pick up under a name chosen only when it is whole: flushes and closes
    // without renaming (false with error()); publishAs then gives it its name.
    [[nodiscard]] bool finish();
    // The finished file takes `name` unless a file of that name exists: then false with
    // error() still 0, and the file waits for another name; other failures set error().
    [[nodiscard]] bool publishAs(const std::string& name);
    // Takes a published name back (the file waits again for another name).
    void unpublish(const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    // The descriptor of the temporary file, for writers that need one (-1 when not open).
    int fd() const { return fd_; }
    // The temporary file's path, for libraries that write by name; empty when not open.
    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }
    // errno of the first failure (0 when none) and what it means for this target.
    int error() const { return err_; }
    std::string errorText() const;
    // Records a failure found by a writer that used fd() or tempPath() itself.
    void fail(int err);

private:
    std::string target_, temp_;
    std::string moved_;  // a published name the temporary file was renamed to
    int fd_ = -1;
    int err_ = 0;
};

// bytes as the whole new content of `path`, written as above; false with err (errno).
[[nodiscard]] bool writeWhole(const std::string& path, std::string_view bytes, int& err, unsigned mode = 0644);

}  // namespace tavrix::platform
