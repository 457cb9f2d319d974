// The real file operations behind the project and view files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "tavrix/platform/ReplacingFile.h"
#include "NamedFiles.h"
#include "txRecDef.h"
#include "txdevelo.h"

namespace tavrix::designer {
namespace {

// Adapts ReplacingFile to tOutFile. Open is not part of the interface because Create calls it
// before handing the file out.
class tReplacingOutFile : public tOutFile {
public:
    bool Open(const std::string& path) { return file_.open(path); }
    bool Write(std::string_view data) override { return file_.write(data); }
    bool Close() override { return file_.commit(); }
    int Error() const override { return file_.error(); }

private:
    platform::ReplacingFile file_;
};

}  // namespace

// On failure the content is emptied, so a partly read file cannot be taken for a whole one.
int ProjectFileSystem::ReadAll(const std::string& path, std::string& content) {
    int err = 0;
    if (platform::readWhole(path, content, err, runtime::kProjectReadLimit)) return 0;
    content.clear();
    return err;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool ProjectFileSystem::Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

platform::FileIdentity ProjectFileSystem::Identity(const std::string& path) { return platform::FileIdentity::of(path); }

// A file that was not there counts as removed, as with the first save that makes a backup.
bool ProjectFileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool ProjectFileSystem::Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// The mask drops the file type bits: 0100640 becomes 0640. SaveProject calls this before the old
// file is renamed, while its mode can still be read under that name.
void ProjectFileSystem::KeepMode(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0) (void)::chmod(to.c_str(), st.st_mode & 07777);
}

std::unique_ptr<tOutFile> ProjectFileSystem::Create(const std::string& path) {
    auto file = std::make_unique<tReplacingOutFile>();
    if (!file->Open(path)) {
        errno = file->Error();
        return nullptr;
    }
    return file;
}

}  // namespace tavrix::designer
