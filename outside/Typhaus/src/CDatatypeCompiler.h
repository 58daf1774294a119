// IDatatypeCompiler: reads the base script from a storage and, when it holds no error, makes its
// declarations part of the type table.
#pragma once

#include "CTypeTable.h"
#include "IDatatypeCompiler.h"

#include <string>
#include <string_view>
#include <vector>

class CDatatypeCompiler final : public IDatatypeCompiler
{
public:
    explicit CDatatypeCompiler(CTypeTable& table) : m_table(table) {}

    int CompileBaseScript(IClassStorage* storage) override;
    // The same for a text already read; the errors of the last compile are kept.
    bool CompileText(std::string_view text);
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    CTypeTable& m_table;
    std::vector<std::string> m_errors;
};
