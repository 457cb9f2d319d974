/*
 * Arranges the widgets that a file browser has already created: a group with folder row, list,
 * tabs and name row on the left, a button column on the right. It creates only layouts and the
 * group box, so it must run after CreateFileSide and after the edit button exists.
 */
#include "txbrowseLayout.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "txbrowseCommon.h"

namespace tavrix::designer {

// Call it once per dialog: the outer layout installs itself on dlg. Adding the widgets moves those
// of the file group under the group box.
void LayOutFileBrowser(TFileBrowserBase& dlg, QWidget* editButton, QLayout* extra) {
    auto* outer = new QHBoxLayout(&dlg);
    auto* group = new QGroupBox(gui::U8("Datei"), &dlg);
    auto* g = new QVBoxLayout(group);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(dlg.DirComboBox, 1);
    dirRow->addWidget(dlg.DirButton);
    g->addLayout(dirRow);
    dlg.ListBox1->setMinimumSize(260, 200);
    g->addWidget(dlg.ListBox1, 1);
    g->addWidget(dlg.TabSet1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(dlg.NameLabel, 1);
    nameRow->addWidget(dlg.SpeedButton1);
    g->addLayout(nameRow);
    // The enclosing layout takes ownership of extra.
    if (extra) g->addLayout(extra);
    outer->addWidget(group, 1);
    auto* buttons = new QVBoxLayout;
    for (QWidget* b : {static_cast<QWidget*>(dlg.Button3), static_cast<QWidget*>(dlg.Button4),
                       static_cast<QWidget*>(dlg.Button5)})
        buttons->addWidget(b);
    buttons->addSpacing(16);
    // The edit button sits between rename and delete. The stretch below keeps the buttons at the
    // top when the dialog grows.
    for (QWidget* b : {static_cast<QWidget*>(dlg.Button1), static_cast<QWidget*>(dlg.Button6), editButton,
                       static_cast<QWidget*>(dlg.Button7)})
        buttons->addWidget(b);
    buttons->addStretch();
    outer->addLayout(buttons);
}

}  // namespace tavrix::designer
