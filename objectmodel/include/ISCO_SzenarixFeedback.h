// ISCO_SzenarixFeedback (interface id 55): callbacks of an object for the editing tools.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_SzenarixFeedback : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SzenarixFeedback;

    virtual void OnOpen() = 0;
    virtual void OnClose() = 0;
    virtual void OnConsoleChar(char c, int x, int y) = 0;
    virtual void OnConsoleLButton(int x, int y) = 0;
    virtual void OnAttributChanged(char* attribute) = 0;
    virtual void OnPositionChanged() = 0;
    // Default script texts for the editor: a 64-byte name and a 256-byte code buffer the object
    // owns, returned filled.
    virtual const char* GetDefaultScriptName(int index, char* attribute) = 0;
    virtual const char* GetDefaultScriptCode(int index, char* attribute) = 0;

protected:
    ~ISCO_SzenarixFeedback() = default;
};
