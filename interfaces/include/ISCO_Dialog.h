// ISCO_Dialog (interface id 29): a conversation dialog. Node names are compared without regard
// to case.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagDialogNodeInfo.h"
#include "tagString64.h"

class ISCO_Dialog : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Dialog;

    // Enters the named node; false when there is none.
    virtual bool ActivateNode(tagString64 name) = 0;
    virtual tagDialogNodeInfo GetActiveNodeInfo() = 0;
    virtual tagDialogNodeInfo GetDialogNodeInfo(tagString64 name) = 0;
    // The successor slots of the active node; 0 without one.
    virtual int GetSubNodeCount() = 0;
    // An empty name for an empty slot or an index out of range.
    virtual tagString64 GetSubNode(int index) = 0;

protected:
    ~ISCO_Dialog() = default;
};
