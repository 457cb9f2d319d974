#pragma once
// The common arrangement of the text and fax browsers: the file group on the left, the
// buttons on the right.
class QWidget;
class QLayout;

namespace tavrix::designer {
class TFileBrowserBase;
// extra: widgets placed under the list (radio buttons); may be null.
void LayOutFileBrowser(TFileBrowserBase& dlg, QWidget* editButton, QLayout* extra);
}  // namespace tavrix::designer
