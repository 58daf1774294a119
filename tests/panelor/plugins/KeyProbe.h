// The GUI runtime tests' receiver: "PanelorKeyProbe" keeps every GUI message it is sent, with
// the runtime's frame count at the time it came.
#pragma once

#include <ISCO_GUIMsgCallBack.h>
#include <RtsObject.h>

#include <vector>

struct SReceivedMsg
{
    DWORD bits;
    DWORD extra;
    int frame;
};

class KeyProbe : public RtsObject, public ISCO_GUIMsgCallBack
{
public:
    KeyProbe(const CGUID& object, const CGUID& cls, ISCODescriptor* d) : RtsObject(object, cls, d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_GUIMsgCallBack)
            return OfferInterface(static_cast<ISCO_GUIMsgCallBack*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void OnGuiMsg(tagGUIMsg* message) override { received.push_back({message->bits, message->extra, frame}); }

    // Set by the test before each frame.
    int frame = 0;
    std::vector<SReceivedMsg> received;
};
