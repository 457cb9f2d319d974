#pragma once
// The widget-free part of a project window as far as the elements and the factory need it:
// the four folder lists that resolve file references, the window size new fixed elements are
// placed by, the canvas's zoom and print scale, and the number of groups.
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

class tProjectModel {
public:
    // Folder entries are stored paths ending in a backslash.
    std::vector<std::string> WaveFolders;      // wave, wavein, comwave
    std::vector<std::string> DatabaseFolders;  // db, comdb
    std::vector<std::string> FaxFolders;       // sff, comsff
    std::vector<std::string> MiscFolders;      // misc, commisc, sff, comsff

    // Builds the four lists from the project folder and the data folder (both stored paths;
    // a missing trailing backslash is added; an empty one stays empty).
    void BuildFolderLists(std::string_view projectFolder, std::string_view dataFolder);

    int Width = 0;   // client size of the project window
    int Height = 0;
    int Zoom = 100;      // percent, the canvas's zoom
    int PrintScale = 1;  // the canvas's print scale
    int GroupCount = 0;  // length of the project's group list

    // Turns the stored paths above into native ones for every file access; none = no access.
    const platform::PathMapper* Paths = nullptr;
};

}  // namespace tavrix::designer
