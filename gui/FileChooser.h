#pragma once
// File and folder choosers behind an interface, so tests script them. Paths are native (QString);
// filters come in the stored "description|pattern|description|pattern" form.
#include <QtCore/QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace tavrix::gui {

enum class ChooserKind { OpenFile, SaveFile, Folder };

struct ChooserRequest {
    ChooserKind kind = ChooserKind::OpenFile;
    QString caption;
    QString filter;   // "Anwendungen|*.exe|alle Dateien (*.*)|*.*"
    QString initial;  // file or folder the chooser starts at
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path; nullopt when the user cancelled.
    virtual std::optional<QString> Choose(const ChooserRequest& request) = 0;
};

class QtFileChooser : public FileChooser {
public:
    explicit QtFileChooser(QWidget* owner = nullptr) : owner_(owner) {}
    std::optional<QString> Choose(const ChooserRequest& request) override;

private:
    QWidget* owner_;
};

// Records the requests; answers from a queue (nullopt = cancelled), cancels when it runs out.
class ScriptedFileChooser : public FileChooser {
public:
    std::optional<QString> Choose(const ChooserRequest& request) override;
    void Answer(std::optional<QString> path) { answers_.push_back(std::move(path)); }
    const std::vector<ChooserRequest>& requests() const { return requests_; }

private:
    std::deque<std::optional<QString>> answers_;
    std::vector<ChooserRequest> requests_;
};

// "Anwendungen|*.exe|alle Dateien (*.*)|*.*" -> "Anwendungen (*.exe);;alle Dateien (*.*)".
QString ToQtFilter(const QString& storedFilter);

}  // namespace tavrix::gui
