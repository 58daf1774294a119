#include "CDatatypeCompiler.h"

#include "CBaseScriptParser.h"
#include "IClassStorage.h"

#include <cstdio>

namespace
{
// A base script is a few kilobytes; a storage that never ends is cut off here.
constexpr size_t kMaxScriptSize = 16u << 20;

// Reads to the end of the storage. Storages differ in what GetSize counts, so the text is read
// until a read fails.
bool ReadAll(IClassStorage* storage, std::string* text)
{
    char c = 0;
    while (text->size() < kMaxScriptSize && SUCCEEDED(storage->Read(&c, 1)))
        text->push_back(c);
    return text->size() < kMaxScriptSize;
}
} // namespace

int CDatatypeCompiler::CompileBaseScript(IClassStorage* storage)
{
    m_errors.clear();
    std::string text;
    if (!storage || !storage->IsLoading())
        m_errors.push_back("the base script's storage is not open for reading");
    else if (!ReadAll(storage, &text))
        m_errors.push_back("the base script is larger than " + std::to_string(kMaxScriptSize) + " bytes");
    const bool ok = m_errors.empty() && CompileText(text);
    for (const std::string& error : m_errors)
        std::fprintf(stderr, "Typhaus: BaseScr: %s\n", error.c_str());
    return ok ? 1 : 0;
}

bool CDatatypeCompiler::CompileText(std::string_view text)
{
    CTypeTable staging(m_table);
    CBaseScriptParser parser(staging);
    const bool ok = parser.Parse(text);
    m_errors = parser.Errors();
    if (ok)
        m_table.Swap(staging);
    return ok;
}
