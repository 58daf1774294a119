#include "DynString.h"

#include <IClassStorage.h>

#include <cstdlib>
#include <cstring>

namespace
{
char s_szEmpty[1] = {'\0'};

// A heap copy of the first length characters, NUL-terminated; NULL when memory runs out.
char* CopyText(const char* text, std::size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
} // namespace

CDynString::CDynString() : m_pszText(s_szEmpty) {}

CDynString::CDynString(const char* text) : m_pszText(s_szEmpty)
{
    Set(text);
}

CDynString::CDynString(const CDynString& other) : m_pszText(s_szEmpty)
{
    Set(other.m_pszText);
}

CDynString& CDynString::operator=(const CDynString& other)
{
    Set(other.m_pszText);
    return *this;
}

CDynString::~CDynString()
{
    Release();
}

void CDynString::Set(const char* text)
{
    if (!text || !*text)
    {
        Release();
        return;
    }
    // The copy is made before the old buffer goes, since text may point into it.
    Adopt(CopyText(text, std::strlen(text)));
}

const char* CDynString::operator=(const char* text)
{
    Set(text);
    return m_pszText;
}

void CDynString::Assign(const char* buffer, unsigned length)
{
    if (!buffer)
    {
        Release();
        return;
    }
    // At most length characters: a shorter NUL-terminated text ends the copy early.
    const std::size_t n = length ? strnlen(buffer, length) : std::strlen(buffer);
    Adopt(CopyText(buffer, n));
}

void CDynString::Truncate(unsigned n)
{
    if (GetLength() <= n)
        return;
    if (n == 0)
        Release();
    else
        m_pszText[n] = '\0';
}

unsigned CDynString::GetLength() const
{
    return static_cast<unsigned>(std::strlen(m_pszText));
}

int CDynString::Serialize(IClassStorage* storage)
{
    if (!storage->IsLoading())
    {
        const DWORD length = GetLength() + 1;
        if (FAILED(storage->Write(&length, sizeof(length))))
            return 0;
        return SUCCEEDED(storage->Write(m_pszText, length)) ? 1 : 0;
    }
    DWORD length = 0;
    if (FAILED(storage->Read(&length, sizeof(length))))
        return 0;
    if (length == 0)
        return 0;
    // A length that the stream cannot hold is damage: refused before anything is allocated.
    if (length > storage->GetBytesLeft())
        return 0;
    if (length == 1)
    {
        char scratch = 0;
        Release();
        return SUCCEEDED(storage->Read(&scratch, 1)) ? 1 : 0;
    }
    // A length beyond everything the storage holds cannot be read: refused before it sizes a buffer.
    if (length > storage->GetSize())
        return 0;
    // Read into a fresh buffer with one byte to spare, so that a record whose text lacks its NUL
    // still ends, and a failed read leaves the old text intact.
    char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (!buffer)
        return 0;
    if (FAILED(storage->Read(buffer, length)))
    {
        std::free(buffer);
        return 0;
    }
    buffer[length] = '\0';
    Adopt(buffer);
    return 1;
}

void CDynString::Adopt(char* buffer)
{
    Release();
    if (!buffer)
        return;
    if (!*buffer)
    {
        std::free(buffer);
        return;
    }
    m_pszText = buffer;
}

void CDynString::Release()
{
    // Empty texts are never own buffers (see the class comment), whichever module's copy of the
    // shared empty text they point at.
    if (m_pszText != s_szEmpty && *m_pszText)
        std::free(m_pszText);
    m_pszText = s_szEmpty;
}
