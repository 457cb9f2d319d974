#pragma once
// The file operations element (type 34): one file or folder operation; the parameters of all
// thirteen operations are kept, the action picks the one that runs.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tDateiElement : public tFieldElement<tDateiElement> {
public:
    static constexpr int Type = 34;
    static constexpr int32_t AllDirBits = 63;
    explicit tDateiElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tDateiElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tDateiElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // operation 0-12
    std::string LoadFile;
    std::string SaveFile;
    std::string LoadVar;
    std::string SaveVar;
    std::string CpySrc;
    std::string CpyTar;
    std::string DelFile;
    std::string RenSrc;
    std::string RenTar;
    std::string ExistFile;
    std::string ExistVar;
    std::string ExistDateVar;
    std::string CreateDir;
    std::string RemoveDir;
    std::string ExtractSource;
    std::string ExtractDrive;
    std::string ExtractPath;
    std::string ExtractFile;
    std::string ExtractExt;
    std::string DirMask;
    std::string DirResultVar;
    std::string ParseSrc;
    std::string ParseDest;
    std::string GetSizeDir;
    std::string SizeVar;
    std::string UserSizeVar;
    int32_t ParseConvert = 0;
    std::string DefFile;
    int32_t DirBits = AllDirBits;  // read-only, hidden, system, volume id, folders, archive
    bool Recurse = false;
    bool RecurseDir = false;
    bool PrependPath = false;
    bool UndoDir = false;
    bool UndoFile = false;
    int32_t Order = 0;
};

}  // namespace tavrix::designer
