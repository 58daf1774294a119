// ISCO_Config (interface id 23): a configuration object that keeps text values under text keys,
// for the scripts' configuration functions. No class of the engine offers it.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_Config : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Config;

    // The size of the buffer ReadString fills: at most 255 characters and the terminating zero.
    static constexpr int ValueBufferSize = 256;

    // Stores the value under the key, creating the key when needed.
    virtual bool WriteString(const char* key, const char* value) = 0;
    virtual bool AddKey(const char* key, const char* value) = 0;
    // Copies the key's value into a buffer of ValueBufferSize bytes; false for an unknown key.
    virtual bool ReadString(const char* key, char* buffer) = 0;
    virtual bool RemoveKey(const char* key) = 0;

protected:
    ~ISCO_Config() = default;
};
