/*
 * Declares the FTP element as a plain holder of parameters, while the inherited field machinery
 * reads, writes and searches them through the table from Fields().
 */
#pragma once
// The FTP element (type 38): one of ten operations on an FTP connection the service keeps
// open for the line; the parameters of all of them are kept.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tFTPElement : public tFieldElement<tFTPElement> {
public:
    static constexpr int Type = 38;
    // The body runs after the initializers below, so InitFields finds the defaults already in
    // place.
    explicit tFTPElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tFTPElement)
    int ClassType() const override { return Type; }
    // Static, as the table describes the class and needs no element.
    static std::span<const tField<tFTPElement>> Fields();
    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-9
    // These initializers are repeated as TextDefault in the table and must change together with
    // it.
    std::string HostName = EmptyExpression;
    std::string PortNum = "21";
    std::string UserName = EmptyExpression;
    std::string Password = EmptyExpression;
    // Timeouts are texts like the other parameters, so "0" and "00" are different values.
    std::string ConnectTimeout = "0";
    std::string PutSource = EmptyExpression;
    std::string PutDest = EmptyExpression;
    std::string PutTimeout = "0";
    std::string GetSource = EmptyExpression;
    std::string GetDest = EmptyExpression;
    std::string GetTimeout = "0";
    std::string DelName = EmptyExpression;
    std::string DelTimeout = "0";
    std::string RenameSource = EmptyExpression;
    std::string RenameTarget = EmptyExpression;
    std::string RenameTimeout = "0";
    std::string GetDirMask = EmptyExpression;
    bool GetDirDetail = false;
    bool Passive = false;
    std::string GetDirFile = EmptyExpression;
    std::string GetDirTimeout = "0";
    std::string ChangeDir = EmptyExpression;
    std::string ChangeDirTimeout = "0";
    std::string MakeDir = EmptyExpression;
    std::string MakeDirTimeout = "0";
    std::string RemoveDir = EmptyExpression;
    std::string RemoveDirTimeout = "0";
    // Masks the password in the dialog; the password itself is still written to the file as text.
    bool Hidden = false;
};

}  // namespace tavrix::designer
