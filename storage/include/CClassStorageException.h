// The exception that the typed and two-way storage operations throw. It crosses module
// boundaries (a plug-in's Serialize, the runtime's catch), so its type is exported.
#pragma once

#include <plat/Export.h>
#include <plat/WinTypes.h>

class LUDEX_EXPORT CClassStorageException
{
public:
    // label: the value's name in the text ("int-Value"), or null for the unlabelled text.
    CClassStorageException(int loading, const char* label, HRESULT result);
    CClassStorageException(const CClassStorageException& other);
    CClassStorageException& operator=(const CClassStorageException& other);
    ~CClassStorageException();

    // The text, or "ClassStorage Exception" when it could not be allocated; never null.
    const char* GetText() const;
    HRESULT GetResult() const { return m_hResult; }
    int IsLoading() const { return m_bLoading; }

    char* m_pText; // heap, owned; null when its allocation failed
    HRESULT m_hResult;
    int m_bLoading;
};
