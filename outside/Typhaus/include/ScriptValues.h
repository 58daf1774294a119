// The C++ forms in which script values of fixed size cross a call into the script function
// library by value. Their layouts are the script values' own byte images.
#pragma once

#include <plat/WinTypes.h>

// A fixed text buffer (String32, String64, String256, Filename), NUL-terminated inside.
template <DWORD N> struct ScriptText
{
    char text[N];
};
static_assert(sizeof(ScriptText<256>) == 256, "a text buffer is exactly its bytes");

using ScriptString32 = ScriptText<32>;
using ScriptString64 = ScriptText<64>;
using ScriptString256 = ScriptText<256>;
using ScriptFilename = ScriptText<256>;

// A script Vector.
struct ScriptVector
{
    float x;
    float y;
    float z;
};
static_assert(sizeof(ScriptVector) == 12, "a Vector is three floats");

// A script String value: its first member is the pointer to its NUL-terminated text.
struct ScriptStringValue
{
    const char* text;
};
