/*
 * Shows message boxes and translates the clicked button into a MsgResult, or answers from a script
 * without a window. The real sink keeps each button with its result in one list, which then serves
 * the default button, the Escape button and the lookup after the box closes.
 */
#include "MessageSink.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "Codec.h"

namespace tavrix::gui {

namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Question: return QMessageBox::Question;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// No for YesNo, Cancel for the three sets with "Abbrechen", and Ok where nothing else is offered.
// The value must belong to a button that Show adds for the same set, or no Escape button is set.
MsgResult SoftestAnswer(MsgButtons buttons) {
    return buttons == MsgButtons::Ok ? MsgResult::Ok
           : buttons == MsgButtons::YesNo ? MsgResult::No
                                          : MsgResult::Cancel;
}

}  // namespace

MsgResult QtMessageSink::Show(const std::string& text, const std::string& caption, MsgIcon icon,
                              MsgButtons buttons) {
    QMessageBox box(ToQtIcon(icon), ToQString(caption), ToQString(text));
    std::vector<std::pair<QPushButton*, MsgResult>> map;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, MsgResult r) {
        map.emplace_back(box.addButton(QString::fromUtf8(label), role), r);
    };
    switch (buttons) {
        case MsgButtons::Ok: add("OK", QMessageBox::AcceptRole, MsgResult::Ok); break;
        case MsgButtons::YesNo:
            add("&Ja", QMessageBox::YesRole, MsgResult::Yes);
            add("&Nein", QMessageBox::NoRole, MsgResult::No);
            break;
        case MsgButtons::YesNoCancel:
            add("&Ja", QMessageBox::YesRole, MsgResult::Yes);
            add("&Nein", QMessageBox::NoRole, MsgResult::No);
            add("Abbrechen", QMessageBox::RejectRole, MsgResult::Cancel);
            break;
        case MsgButtons::YesAllNoCancel:
            add("&Ja", QMessageBox::YesRole, MsgResult::Yes);
            // "Ja" and "Alle" share a role, so the answer is found by button pointer and not by
            // role.
            add("&Alle", QMessageBox::YesRole, MsgResult::All);
            add("&Nein", QMessageBox::NoRole, MsgResult::No);
            add("Abbrechen", QMessageBox::RejectRole, MsgResult::Cancel);
            break;
        case MsgButtons::OkCancel:
            add("OK", QMessageBox::AcceptRole, MsgResult::Ok);
            add("Abbrechen", QMessageBox::RejectRole, MsgResult::Cancel);
            break;
    }
    // Each set adds at least one button, so front() exists; it is "OK" or "&Ja", which makes the
    // order of the add calls matter.
    box.setDefaultButton(map.front().first);
    // Escape, the close box and a session's end give the softest answer offered, the one below.
    for (const auto& [button, result] : map)
        if (result == SoftestAnswer(buttons)) box.setEscapeButton(button);
    box.exec();
    for (const auto& [button, result] : map)
        if (box.clickedButton() == button) return result;
    return SoftestAnswer(buttons);
}

MsgResult ScriptedMessageSink::Show(const std::string& text, const std::string& caption, MsgIcon icon,
                                    MsgButtons buttons) {
    // Recorded before answering, so messages without a queued answer are kept too.
    shown_.push_back({text, caption, icon, buttons});
    if (!answers_.empty()) {
        // Returned as queued, without a check that the box offered it.
        const MsgResult r = answers_.front();
        answers_.pop_front();
        return r;
    }
    // The affirmative answer, unlike the real sink's Escape: YesNoCancel gives Yes here.
    return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? MsgResult::Ok : MsgResult::Yes;
}

}  // namespace tavrix::gui
