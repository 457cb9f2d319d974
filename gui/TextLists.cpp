/*
 * Turns text-list resources into numbered lists through runtime::ParseTextList. LoadTextList does
 * the reading and reports a failure by return value and error text; RequireTextList turns that
 * failure into an exception, and BrokenTextLists gathers such failures for the compiled-in lists.
 * KitText looks its text up in the list that KitTexts keeps.
 */
#include "TextLists.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <stdexcept>

namespace tavrix::gui {

bool LoadTextList(const QString& resource, runtime::TAnyLanguage& out, std::string& error) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    return runtime::ParseTextList(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                  out, error);
}

runtime::TAnyLanguage RequireTextList(const QString& resource) {
    runtime::TAnyLanguage list;
    std::string error;
    if (!LoadTextList(resource, list, error))
        throw std::runtime_error(resource.toStdString() + ": " + error);
    return list;
}

QStringList BrokenTextLists() {
    QStringList broken;
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        runtime::TAnyLanguage list;
        std::string error;
        if (!LoadTextList(name, list, error)) broken << name + QStringLiteral(": ") + QString::fromStdString(error);
    }
    return broken;
}

const runtime::TAnyLanguage& KitTexts() {
    // Parsed at the first call and kept until the program ends; if loading throws, the next call
    // tries again.
    static const runtime::TAnyLanguage texts = RequireTextList(QStringLiteral(":/tavrix/gui/text/kit.txt"));
    return texts;
}

std::string KitText(KitTextId index) { return KitTexts().Text(index); }

}  // namespace tavrix::gui
