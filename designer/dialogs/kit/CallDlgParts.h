#pragma once
// Small widget helpers shared by the call, conference, fax, paging, miscellaneous and DLL
// dialogs: number-type buttons, pages of a stacked notebook, rows of an edit and a button.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <functional>
#include <string>

#include "ElementDlg.h"

namespace tavrix::designer::dialogs::parts {

inline QPushButton* NumTypeButton(const char* name) {
    auto* b = new QPushButton(QStringLiteral("#"));
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QStringLiteral("Rufnummern-Typ konfigurieren"));
    b->setAutoDefault(false);
    b->setFixedWidth(28);
    return b;
}

// The number-type editor on type, when the program has one.
inline void EditNumberType(DialogContext& ctx, int32_t& type) {
    if (ctx.NumberTypes) ctx.NumberTypes->Edit(type);
}

// A small button next to an edit (hint text given).
inline QPushButton* SmallButton(const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoDefault(false);
    b->setFixedWidth(28);
    return b;
}

inline QHBoxLayout* Pair(QWidget* a, QWidget* b, QWidget* c = nullptr) {
    auto* row = new QHBoxLayout;
    row->addWidget(a, 1);
    row->addWidget(b);
    if (c) row->addWidget(c);
    return row;
}

inline QStackedWidget* NewStack(const char* name) {
    auto* s = new QStackedWidget;
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

// A new page of stack with a form layout whose labels stand above their fields.
inline QFormLayout* StackPage(QStackedWidget* stack, const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* rows = new QFormLayout(page);
    rows->setRowWrapPolicy(QFormLayout::WrapAllRows);
    stack->addWidget(page);
    return rows;
}

inline std::function<QString()> ComboTextOf(const QComboBox* c) {
    return [c] { return c->currentText(); };
}

// A rule over the dialog's state as a check: the message is shown when ok() is false.
inline std::function<QString()> RuleText(std::function<bool()> ok) {
    return [ok = std::move(ok)] { return ok() ? QStringLiteral("x") : QString(); };
}

// A flag word typed by the user: decimal, or "$" and 1 to 8 hexadecimal digits taken as the
// 32-bit pattern. False when the text is neither.
bool ParseFlagWord(const std::string& text, int32_t& value);

}  // namespace tavrix::designer::dialogs::parts
