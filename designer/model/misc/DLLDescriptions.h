#pragma once
// Descriptions of outside DLL functions (".dli" files) that the DLL element's dialog offers:
// per function its parameter kinds, labels and buffer sizes, its result kind, calling
// convention and thread flag. Read once when the designer starts; the service never reads them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

struct tDLLFunktionObj {
    std::string Name;
    std::string Description;
    std::array<int32_t, 8> ParamKinds{-1, -1, -1, -1, -1, -1, -1, -1};  // 0-13, -1 unused
    int32_t ResultKind = -1;                                            // 0-6, -1 none
    std::array<std::string, 8> ParamLabels;
    std::array<std::string, 8> ParamSizes{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::string ResultLabel;
    int32_t CallType = 0;  // 0 pascal, 1 stdcall
    bool InThread = false;
};

struct tDLLBeschreibungObj {
    std::string Name;
    std::string Description;
    std::vector<tDLLFunktionObj> Functions;  // in file order
};

using tDLLDescriptionList = std::vector<tDLLBeschreibungObj>;

// The designer's list, filled by LoadDLLDescriptions.
tDLLDescriptionList& DLLDescriptions();

// Takes the next ";"-separated token off rest: key before the first ":", text after it, and a
// bracketed size between the key and the ":" ("0" without one). False when rest is empty.
bool SplitDLLDescriptionToken(std::string& rest, std::string& key, std::string& text, std::string& size);

// The index of a parameter word (0-13) or result word (0-6); -1 for any other key.
int DLLParamKindOf(const std::string& key);
int DLLResultKindOf(const std::string& key);

// Appends the entry of one file (native path); a file that cannot be read, is empty or starts
// with an empty line adds nothing. A file that cannot be read is named with why in *unreadable.
void LoadDLLDescriptionFile(const std::string& nativePath, tDLLDescriptionList& into,
                            std::vector<std::string>* unreadable = nullptr);

// Clears into and reads dataFolder's "commisc" folder, then every project folder's "misc"
// folder; dataFolder is stored form (trailing backslash), mapped through paths. Within a
// folder the files and project folders go in name order, case ignored.
void LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths, tDLLDescriptionList& into,
                         std::vector<std::string>* unreadable = nullptr);
// The same into DLLDescriptions(); the files that could not be read, each with why.
std::vector<std::string> LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths);
void FreeDLLDescriptions();

}  // namespace tavrix::designer
