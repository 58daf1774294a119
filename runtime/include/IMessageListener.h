// IMessageListener: receives every message of the runtime's message channel (IRTS::Message).
// Implemented outside the runtime, for example by an editor; the game registers none.
#pragma once

#include <plat/WinTypes.h>

class IMessageListener
{
public:
    // Never called by the runtime.
    virtual void Reserved0() = 0;
    // logFile is always INVALID_HANDLE_VALUE (the runtime keeps no log); text is formatted.
    virtual void OnMessage(HANDLE logFile, int level, const char* source, const char* text) = 0;
    // The runtime is going away.
    virtual void OnClose(HANDLE logFile) = 0;

protected:
    ~IMessageListener() = default;
};
