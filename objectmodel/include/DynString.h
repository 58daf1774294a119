// CDynString: a serialisable heap string, streamed as a u32 length that counts the NUL, then the
// text with its NUL.
//
// Every empty CDynString points at a shared static empty text that is never freed. Each module
// has its own copy of that text, and strings travel between modules inside objects, so "shared"
// is decided by content: an own buffer never holds an empty text (it is given back instead).
#pragma once

#include "ISerialize.h"

class CDynString : public ISerialize
{
public:
    CDynString();
    CDynString(const char* text);
    CDynString(const CDynString& other);
    CDynString& operator=(const CDynString& other);
    virtual ~CDynString();

    // NULL or "" give the empty text; on allocation failure the string is empty too. The text may
    // point into this string's own buffer.
    void Set(const char* text);
    const char* operator=(const char* text);
    // Copies at most length characters (0: the whole NUL-terminated text) and ends them with NUL.
    void Assign(const char* buffer, unsigned length);
    // Cuts the text to at most n characters.
    void Truncate(unsigned n);

    const char* GetString() const { return m_pszText; }
    // The address of the text pointer, the data pointer of a script String value.
    char** GetStringAddress() { return &m_pszText; }
    unsigned GetLength() const;
    bool IsEmpty() const { return m_pszText[0] == '\0'; }

    int Serialize(IClassStorage* storage) override;

private:
    void Adopt(char* buffer);
    void Release();

    char* m_pszText;
};
