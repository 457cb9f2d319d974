/*
 * Checks file names and builds the small dialog that asks for a new one. The button row and the
 * accept step are free functions, so that other name dialogs can use them. A click on "Ok" ends in
 * AcceptValidName, which converts the text to bytes, checks them and either closes the dialog or
 * warns and leaves it open.
 */
#include "Txneu.h"

#include <string_view>

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"

namespace tavrix::designer {

using gui::U8;

namespace {
constexpr const char* kInvalidName = "Ung\xfcltiger Name.";  // text 0
}

bool IsValidFileName(const std::string& name, bool allowFolder) {
    // The length is counted in bytes of the converted name.
    if (name.empty() || name.size() > 255) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    // "." and ".." (any part of dots only) name a folder itself or its parent.
    size_t start = 0;
    // Walks the parts between separators: "a/../b" gives "a", ".." and "b" and is refused at the
    // second. Empty parts, as in "a//b", pass.
    for (;;) {
        const size_t end = name.find_first_of("\\/", start);
        const std::string_view part = std::string_view(name).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part.find_first_not_of('.') == std::string_view::npos) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (char c : name) {
        switch (c) {
            case '?': case '"': case '<': case '>': case '*': case '|': case '\'':
                return false;
            // A folder part: "/" separates folders on this platform, "\\" and ":" in stored paths.
            case ':': case '\\': case '/':
                if (!allowFolder) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// Only the cancel button is connected here; the caller has to connect ok and put the returned row
// into a layout.
QHBoxLayout* NameDlgButtons(QDialog* dlg, QPushButton*& ok, QPushButton*& cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok = new QPushButton(U8("Ok"), dlg);
    ok->setDefault(true);
    cancel = new QPushButton(U8("Abbrechen"), dlg);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return row;
}

void AcceptValidName(QDialog* dlg, const QString& text, bool allowFolder, gui::MessageSink& sink,
                     const std::string& warningCaption) {
    // Text that cannot be converted gets the same warning as a bad name, and its bytes are not
    // looked at.
    const auto name = gui::FromQString(text);
    if (!name.ok() || !IsValidFileName(name.bytes, allowFolder)) {
        sink.Show(kInvalidName, warningCaption, gui::MsgIcon::Warning);
        return;
    }
    dlg->accept();
}

TNeuDlg::TNeuDlg(gui::MessageSink& sink, std::string warningCaption, QWidget* owner)
    : QDialog(owner), sink_(sink), warningCaption_(std::move(warningCaption)) {
    auto* outer = new QVBoxLayout(this);
    Label1 = new QLabel(U8("Name (ohne Endung)"), this);
    NameEdit = new QLineEdit(this);
    NameEdit->setMinimumWidth(240);
    outer->addWidget(Label1);
    outer->addWidget(NameEdit);
    outer->addLayout(NameDlgButtons(this, OKBtn, CancelBtn));
    connect(OKBtn, &QPushButton::clicked, this, &TNeuDlg::OKBtnClick);
}

std::string TNeuDlg::Name() const { return gui::FromQString(NameEdit->text()).bytes; }
void TNeuDlg::SetName(const std::string& name) { NameEdit->setText(gui::ToQString(name)); }

// Passes false: the name may not contain a folder.
void TNeuDlg::OKBtnClick() { AcceptValidName(this, NameEdit->text(), false, sink_, warningCaption_); }

}  // namespace tavrix::designer
