#pragma once
// The designer's speech-recognition engine operations: the engine's entries (runtime asrapi)
// called with the designer's database handle and the engine user "tavrix", lists read with
// the engine's two-call size pattern. No widgets: the vocabulary, word and word-branch dialogs
// share it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::designer::dialogs {

inline constexpr const char* kAsrUser = "tavrix";
inline constexpr int32_t kAsrFirstHandle = 200;  // smaller results are error codes
inline constexpr int32_t kAsrLocked = 24;        // the context is held by another program
inline constexpr int32_t kAsrRead = 0;
inline constexpr int32_t kAsrWrite = 1;
inline constexpr int32_t kAsrInfoClass = 4;     // the context's class name
inline constexpr int32_t kAsrInfoWordClass = 5; // the text the word calls carry
inline constexpr size_t kAsrMaxName = 255;

// The zero-terminated names of size bytes, up to the first empty one; a name is cut to
// kAsrMaxName, and nothing is read past the buffer's end even when its last name lacks the zero.
std::vector<std::string> SplitAsrNames(const char* buffer, size_t size);

class tAsrOps {
public:
    explicit tAsrOps(int32_t database) : db_(database) {}

    static bool Loaded();
    static bool IsHandle(int32_t result) { return result >= kAsrFirstHandle; }
    int32_t Database() const { return db_; }

    // nullopt when the engine could not list them.
    std::optional<std::vector<std::string>> Contexts() const;
    std::vector<std::string> Languages() const;
    std::vector<std::string> Classes(const std::string& language) const;
    int32_t CreateContext(const std::string& language, const std::string& className,
                          const std::string& name) const;
    void DeleteContext(const std::string& name) const;
    int32_t CompileGrammar(const std::string& language, const std::string& file,
                           const std::string& name) const;
    // The engine's text for an error code; nullopt when the engine cannot give it.
    static std::optional<std::string> ErrorText(int32_t code);

    // asrCtxOpen's result as it stands: a handle, kAsrLocked or another error code.
    int32_t Open(const std::string& context, int32_t mode) const;
    // Closes a handle; a result below 200 was never opened and is left alone.
    static void Close(int32_t handle, int32_t written);
    static std::vector<std::string> Words(int32_t handle);
    static std::optional<std::string> Info(int32_t handle, int32_t item);
    static int32_t AddWord(int32_t handle, const std::string& wordClass, const std::string& word);
    static void DeleteWord(int32_t handle, const std::string& wordClass, const std::string& word);

private:
    int32_t db_;
};

}  // namespace tavrix::designer::dialogs
