/*
 * Builds and owns the text of a storage exception in a malloc'ed buffer, which copies duplicate
 * and the destructor frees. A failed allocation leaves the pointer null instead of throwing a
 * second exception, and GetText then falls back to a fixed text.
 */
#include "CClassStorageException.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
char* Duplicate(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}
} // namespace

CClassStorageException::CClassStorageException(int loading, const char* label, HRESULT result)
    : m_pText(nullptr), m_hResult(result), m_bLoading(loading)
{
    const char* direction = loading ? "loading" : "storing";
    const unsigned code = static_cast<unsigned>(result);
    if (label)
    {
        // The 256 extra bytes hold the fixed words, the hex digits, the direction and the NUL.
        // Label "int-Value" with 0x8007001E while loading gives "ClassStorage Exception
        // 'int-Value' (HRESULT:8007001e) while loading".
        const std::size_t size = std::strlen(label) + 256;
        m_pText = static_cast<char*>(std::malloc(size));
        if (m_pText)
            std::snprintf(m_pText, size, "ClassStorage Exception '%s' (HRESULT:%08x) while %s", label, code, direction);
    }
    else
    {
        m_pText = static_cast<char*>(std::malloc(256));
        if (m_pText)
            std::snprintf(m_pText, 256, "ClassStorage Exception (HRESULT:%08x) while %s", code, direction);
    }
}

CClassStorageException::CClassStorageException(const CClassStorageException& other)
    : m_pText(Duplicate(other.m_pText)), m_hResult(other.m_hResult), m_bLoading(other.m_bLoading)
{
}

CClassStorageException& CClassStorageException::operator=(const CClassStorageException& other)
{
    if (this != &other)
    {
        char* text = Duplicate(other.m_pText);
        std::free(m_pText);
        m_pText = text;
        m_hResult = other.m_hResult;
        m_bLoading = other.m_bLoading;
    }
    return *this;
}

CClassStorageException::~CClassStorageException()
{
    std::free(m_pText);
}

const char* CClassStorageException::GetText() const
{
    // The pointer stays valid until this exception is destroyed or assigned to.
    return m_pText ? m_pText : "ClassStorage Exception";
}
