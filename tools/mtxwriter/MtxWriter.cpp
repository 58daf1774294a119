/*
 * Builds the bytes of a phase matrix file in memory: a header, then for each row its type, its
 * variations and one list per row of the matrix. Write produces the bytes and FileSize reaches the
 * same total by arithmetic, so a change of layout must be made in both. SlotCount gives both the
 * fixed list length.
 */
#include "MtxWriter.h"

#include <algorithm>
#include <cstring>

namespace mtxwriter
{
namespace
{
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes exactly slots ids whatever the list holds, which keeps every row the same size.
void PutList(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& ids, int slots)
{
    for (int i = 0; i < slots; ++i)
        Put32(out, i < static_cast<int>(ids.size()) ? ids[std::size_t(i)] : kNone);
}
} // namespace

int SlotCount(std::int32_t version)
{
    return version >= 5 ? 20 : 5;
}

std::size_t FileSize(std::int32_t version, std::size_t names, std::size_t rows)
{
    const std::size_t slots = std::size_t(SlotCount(version));
    const std::size_t header = version >= 2 ? 16 + 68 * names : 12;
    // Version 5 with 2 names and 3 rows: the header is 16 + 136 = 152, a row 4 + 80 + 3 × 80 =
    // 324, together 1124 bytes.
    return header + rows * (4 + 4 * slots + rows * 4 * slots);
}

std::vector<std::uint8_t> Write(std::int32_t version, const std::vector<std::string>& phaseNames,
                                const std::vector<Row>& rows)
{
    std::vector<std::uint8_t> out = {'M', 'A', 'M', 'I'};
    Put32(out, static_cast<std::uint32_t>(version));
    Put32(out, static_cast<std::uint32_t>(rows.size()));
    if (version >= 2)
    {
        Put32(out, static_cast<std::uint32_t>(phaseNames.size()));
        for (const std::string& name : phaseNames)
        {
            std::uint8_t record[68] = {};
            // At most 63 characters are copied into the zeroed record, so a name always ends with
            // a 0 byte.
            std::memcpy(record, name.data(), std::min<std::size_t>(name.size(), 63));
            out.insert(out.end(), record, record + sizeof(record));
        }
    }
    const int slots = SlotCount(version);
    static const std::vector<std::uint32_t> empty;
    for (const Row& row : rows)
    {
        Put32(out, static_cast<std::uint32_t>(row.type));
        PutList(out, row.variations, slots);
        // The row count sets the number of cells, not row.cells, so the matrix stays square:
        // missing cells become empty lists and surplus ones are ignored.
        for (std::size_t j = 0; j < rows.size(); ++j)
            PutList(out, j < row.cells.size() ? row.cells[j] : empty, slots);
    }
    return out;
}
} // namespace mtxwriter
