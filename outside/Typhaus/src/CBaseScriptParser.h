// Reads the base script's declarations (the format is described in IDatatypeCompiler.h) into a
// type table. The caller hands it a copy and keeps it only when Parse reports no error, so a
// faulty script changes nothing.
#pragma once

#include "CTypeTable.h"

#include <string>
#include <string_view>
#include <vector>

class CBaseScriptParser
{
public:
    explicit CBaseScriptParser(CTypeTable& table) : m_table(table) {}

    // True when the whole text was read without an error; the errors otherwise, one a line, as
    // "line <n>: <what>".
    bool Parse(std::string_view text);
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    enum class Block
    {
        None,
        Record,
        Enum,
        Interface,
    };

    void ParseLine(std::string_view line);
    void OpenRecord(std::string_view rest);
    void AddMember(std::string_view line);
    void CloseRecord();
    void OpenEnum(std::string_view rest);
    void AddEnumerator(std::string_view line);
    void OpenInterface(std::string_view rest);
    bool ParseDeclaration(std::string_view text, DeclarationEntry* out);
    bool ParseParameter(std::string_view text, ParameterEntry* out);
    bool ParseTypedName(std::string_view text, DATATYPEID* type, std::string* name, DWORD* count, bool* byReference);
    bool Error(const std::string& what);

    CTypeTable& m_table;
    std::vector<std::string> m_errors;
    int m_line = 0;
    Block m_block = Block::None;
    int m_blockLine = 0;
    TypeEntry m_record{};
    TypeEntry* m_builtInRecord = nullptr;
    DATATYPEID m_enumType = DT_UNDEFINED;
    long long m_nextValue = 0;
    InterfaceEntry* m_interface = nullptr;
    InterfaceEntry m_discarded;
};
