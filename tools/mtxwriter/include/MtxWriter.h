// Writes phase transition matrix files (.mtx) for tests and demo content: the magic M, A, M, I,
// the version, the row count, the phase-name records and the rows. Versions 5 and later write 20
// ids a slot list, older ones 5; version 1 has no name records. Ids a list does not fill are
// written as 0xFFFFFFFF; lists longer than a slot are cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mtxwriter
{
constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Row
{
    std::int32_t type = -1;                // 0..17, -2 combat, -1 none
    std::vector<std::uint32_t> variations; // phase ids realising the row
    // cells[j]: the phases played on the way from row j (file order) into this row; missing
    // cells are written empty.
    std::vector<std::vector<std::uint32_t>> cells;
};

// Slots a list has in a file of that version.
int SlotCount(std::int32_t version);
// The byte size of the file the writer gives for these counts.
std::size_t FileSize(std::int32_t version, std::size_t names, std::size_t rows);

std::vector<std::uint8_t> Write(std::int32_t version, const std::vector<std::string>& phaseNames,
                                const std::vector<Row>& rows);
} // namespace mtxwriter
