/*
 * Loads a script into a compiler from a file's bytes or an embedded block, and builds such a block
 * from a compiler. An embedded block is a DWORD byte count followed by the compiler's serialized
 * stream, so MakeEmbeddedBlock and LoadEmbeddedScript must keep the same layout.
 */
#include "ScriptLoading.h"

#include "CByteStorage.h"
#include "CCompiler.h"

#include <cstdio>
#include <cstring>

bool LoadScriptFile(CCompiler& compiler, const BYTE* data, DWORD size, CPatternStruct* grammar)
{
    CByteStorage stream;
    stream.OpenRead(data, size);
    // The precompiled form is tried first; bytes that do not load as a stream are compiled as
    // source text.
    if (compiler.Serialize(&stream))
        return true;
    const std::string text(reinterpret_cast<const char*>(data), size);
    compiler.SetSource(text.c_str());
    // A compile that leaves no root node counts as a failure too.
    return compiler.Compile(text.c_str(), grammar) && compiler.GetRoot();
}

bool LoadEmbeddedScript(CCompiler& compiler, const BYTE* block, DWORD blockSize, const char* objectName,
                        std::string* message)
{
    DWORD count = 0;
    bool read = false;
    bool loaded = false;
    if (block && blockSize >= sizeof(count))
    {
        std::memcpy(&count, block, sizeof(count));
        // The size test above keeps this subtraction from wrapping. With a 10-byte block, a count
        // of 6 fits and 7 is refused.
        if (count <= blockSize - sizeof(count))
        {
            CByteStorage stream;
            stream.OpenRead(block + sizeof(count), count);
            read = true;
            loaded = compiler.Serialize(&stream) != 0;
        }
    }
    if (loaded)
        return true;
    // A stream that was read failed without its program but keeps the source text it gave; a
    // block too short for its count gave nothing.
    if (!read)
        compiler.Clear();
    if (message)
    {
        char text[256];
        std::snprintf(text, sizeof text, "Error loading embedded script in '%s'", objectName ? objectName : "");
        *message = text;
    }
    return false;
}

// An empty result means failure, as a successful block holds at least the count: a 100-byte stream
// gives 104 bytes.
std::vector<BYTE> MakeEmbeddedBlock(CCompiler& compiler)
{
    CByteStorage stream;
    stream.OpenWrite();
    if (!compiler.Serialize(&stream))
        return {};
    const std::vector<BYTE>& bytes = stream.GetBytes();
    const DWORD count = static_cast<DWORD>(bytes.size());
    std::vector<BYTE> block(sizeof(count) + bytes.size());
    std::memcpy(block.data(), &count, sizeof(count));
    std::memcpy(block.data() + sizeof(count), bytes.data(), bytes.size());
    return block;
}
