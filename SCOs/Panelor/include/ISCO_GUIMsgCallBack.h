// ISCO_GUIMsgCallBack (interface id 54): a receiver of the GUI messages it registered for.
#pragma once

#include "GUIMessage.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_GUIMsgCallBack : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_GUIMsgCallBack;

    // The message lives only for the call.
    virtual void OnGuiMsg(tagGUIMsg* message) = 0;

protected:
    ~ISCO_GUIMsgCallBack() = default;
};
