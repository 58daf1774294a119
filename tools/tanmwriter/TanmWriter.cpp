/*
 * Builds a TANM file as a flat byte buffer of records, each a type byte, a length and a body. The
 * Add methods append complete records, while BeginContainer and BeginPhase leave theirs open on a
 * stack until End fills in the length, so whatever is added in between becomes nested. Finish
 * closes what is still open and puts the magic, version, cell events and scale in front. The
 * version given to the constructor decides which optional fields are written, both in records and
 * in the file header.
 */
#include "TanmWriter.h"

#include <cstring>

namespace tanmwriter
{
namespace
{
bool Grouped(char type)
{
    // The cast keeps the comparison right where char is signed, as bytes from 0x80 up would
    // otherwise count as negative.
    return static_cast<unsigned char>(type) >= 'c';
}
bool CellDoubleSidedList(char type)
{
    return type == '6' || (type >= '8' && type < 'c');
}
bool Packed(char type)
{
    return type == '9' || type == 'd';
}
} // namespace

Writer::Writer(std::uint32_t version, float scale) : m_version(version)
{
    // The header is built in Finish, when the cell events are known; scale is kept here.
    F32(scale);
    // F32 can only append to m_out, so the scale is written there and then moved aside. The clear
    // gives the records an empty buffer to start from, because a moved-from vector has no
    // guaranteed content.
    m_header = std::move(m_out);
    m_out.clear();
}

void Writer::AddCellEvent(std::uint32_t cellId, std::uint32_t event)
{
    // Ids and events alternate in one flat list, which is why Finish halves its size to get the
    // count.
    m_events.push_back(cellId);
    m_events.push_back(event);
}

void Writer::U16(std::uint16_t v)
{
    Bytes(&v, 2);
}
void Writer::U32(std::uint32_t v)
{
    Bytes(&v, 4);
}
void Writer::F32(float v)
{
    Bytes(&v, 4);
}
void Writer::Bytes(const void* data, std::size_t n)
{
    const std::size_t at = m_out.size();
    m_out.resize(at + n);
    std::memcpy(m_out.data() + at, data, n);
}

void Writer::Padded(const std::string& name, int padding)
{
    Bytes(name.data(), name.size());
    for (int i = 0; i < padding; ++i)
        U8(0);
}

void Writer::Aligned(const std::string& name)
{
    Bytes(name.data(), name.size());
    // Adds one to four zeros, so there is a terminator even when the length already divides by
    // four: "abc" takes 4 bytes and "abcd" takes 8. The rounding counts from the start of the
    // name, not from the file position.
    const std::size_t total = (name.size() + 4) & ~std::size_t(3);
    for (std::size_t i = name.size(); i < total; ++i)
        U8(0);
}

std::size_t Writer::BeginRecord(char type)
{
    U8(static_cast<std::uint8_t>(type));
    // The position of the length field is the handle EndRecord needs. An index is used because the
    // buffer may move as it grows.
    const std::size_t at = m_out.size();
    U32(0);
    return at;
}

void Writer::EndRecord(std::size_t lengthAt)
{
    // The length counts its own four bytes but not the type byte, so a record with a 3-byte body
    // stores 7.
    const auto length = static_cast<std::uint32_t>(m_out.size() - lengthAt);
    std::memcpy(m_out.data() + lengthAt, &length, 4);
}

void Writer::BeginContainer(char type, const std::string& name)
{
    m_open.push_back(BeginRecord(type));
    Padded(name);
}

void Writer::BeginPhase(const std::string& name, std::int32_t sideways, std::int32_t forward, std::uint8_t mirrored,
                        std::uint8_t keepVerticalOffset, std::uint8_t marker)
{
    BeginContainer('1', name);
    // The fields build up with the version: 100 stores just the name, 101 adds the marker and both
    // movement values, 103 the mirrored flag and 104 the vertical offset flag.
    if (m_version >= 101)
    {
        U8(marker);
        U32(static_cast<std::uint32_t>(sideways));
        U32(static_cast<std::uint32_t>(forward));
    }
    if (m_version >= 103)
        U8(mirrored);
    if (m_version >= 104)
        U8(keepVerticalOffset);
}

void Writer::End()
{
    if (m_open.empty())
        return;
    // The innermost container closes first. Its parent's length is taken later and so covers the
    // whole child.
    EndRecord(m_open.back());
    m_open.pop_back();
}

void Writer::WriteTopology(const Topology& t)
{
    U32(static_cast<std::uint32_t>(t.entries.size()));
    for (std::uint16_t e : t.entries)
        U16(e);
    U32(static_cast<std::uint32_t>(t.corners.size()));
    for (const Corner& c : t.corners)
    {
        U16(c.vertex);
        U16(0);
        F32(c.u);
        F32(c.v);
    }
}

void Writer::AddCell(const Cell& cell)
{
    const std::size_t at = BeginRecord(cell.type);
    Bytes("LWO", 3);
    // The end time is stored as decimal text in the place of a name, followed by its own number of
    // zeros.
    Padded(std::to_string(cell.endTime), cell.namePadding);
    const bool packed = Packed(cell.type);
    // A packed cell has one 32-bit word per vertex, the others three floats, so 12 floats give a
    // count of 4.
    const std::size_t count = packed ? cell.packed.size() : cell.positions.size() / 3;
    U32(static_cast<std::uint32_t>(count));
    if (packed)
        for (std::uint32_t w : cell.packed)
            U32(w);
    else
        for (float f : cell.positions)
            F32(f);
    for (float f : cell.min)
        F32(f);
    for (float f : cell.step)
        F32(f);
    if (m_version <= 102)
        U32(cell.extra);
    // No count of their own is written for the normals; the caller has to supply as many as a
    // reader expects for the vertices above.
    Bytes(cell.normals.data(), cell.normals.size());
    if (cell.hasTopology)
    {
        const Topology& t = cell.topology;
        WriteTopology(t);
        if (!Grouped(cell.type))
        {
            U32(static_cast<std::uint32_t>(t.surfaceStarts.size()));
            for (std::uint16_t s : t.surfaceStarts)
                U16(s);
            if (CellDoubleSidedList(cell.type))
            {
                U32(static_cast<std::uint32_t>(t.doubleSided.size()));
                for (std::uint16_t s : t.doubleSided)
                    U16(s);
            }
        }
        else
        {
            // The total over all groups comes before the number of groups: groups of 2 and 3
            // surfaces write 5, then 2, and each group then repeats its own size in 16 bits.
            std::uint32_t k = 0;
            for (const auto& g : t.groups)
                k += static_cast<std::uint32_t>(g.size());
            U32(k);
            U32(static_cast<std::uint32_t>(t.groups.size()));
            for (const auto& g : t.groups)
            {
                U16(static_cast<std::uint16_t>(g.size()));
                for (const GroupSurface& s : g)
                {
                    U32(s.first);
                    U32(s.end);
                    U8(s.doubleSided);
                }
            }
        }
        // Each list has its entry count, but the number of lists is not stored.
        for (const TexList& list : cell.textureLists)
        {
            U32(static_cast<std::uint32_t>(list.size()));
            for (const TexEntry& e : list)
            {
                F32(e.a);
                F32(e.b);
                F32(e.c);
                Aligned(e.name);
            }
        }
    }
    EndRecord(at);
}

void Writer::AddLod(const Lod& lod)
{
    const std::size_t at = BeginRecord(lod.type);
    Bytes("LWO", 3);
    Padded(std::to_string(lod.entryCount));
    Padded(lod.source);
    U32(lod.reserved);
    if (lod.hasTopology)
    {
        const Topology& t = lod.topology;
        WriteTopology(t);
        Bytes(&lod.switchDistance, 8);
        // The texture list name comes before the surface data here, whereas AddCell puts its
        // texture lists after it.
        Aligned(lod.textureListName);
        // Type 'e' writes grouped surfaces; the others write plain starts, and '7' adds the
        // double-sided list.
        if (lod.type != 'e')
        {
            U32(static_cast<std::uint32_t>(t.surfaceStarts.size()));
            for (std::uint16_t s : t.surfaceStarts)
                U16(s);
            if (lod.type == '7')
            {
                U32(static_cast<std::uint32_t>(t.doubleSided.size()));
                for (std::uint16_t s : t.doubleSided)
                    U16(s);
            }
        }
        else
        {
            std::uint32_t k = 0;
            for (const auto& g : t.groups)
                k += static_cast<std::uint32_t>(g.size());
            U32(k);
            U32(static_cast<std::uint32_t>(t.groups.size()));
            for (const auto& g : t.groups)
            {
                U16(static_cast<std::uint16_t>(g.size()));
                for (const GroupSurface& s : g)
                {
                    U32(s.first);
                    U32(s.end);
                    U8(s.doubleSided);
                }
            }
        }
    }
    EndRecord(at);
}

void Writer::AddBmp(const std::string& name, std::int32_t width, std::int32_t height, std::uint32_t colour,
                    std::uint32_t extraBytes)
{
    const std::size_t at = BeginRecord('2');
    Bytes("BMP", 3);
    Padded(name);
    // Rows are rounded up to a multiple of four bytes, as BMP requires. A width of 3 has 9 pixel
    // bytes and gives (72 + 31) / 8 = 12, so three zeros follow each row.
    const std::uint32_t row = ((24u * static_cast<std::uint32_t>(width) + 31u) / 8u) & ~3u;
    // A negative height marks a top-down bitmap; the header keeps the sign while the row count
    // uses the magnitude.
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    // The first 40 is the byte count of the block behind it, and the second opens that block, a
    // BITMAPINFOHEADER. The pixel data gets its own byte count further down.
    U32(40);
    U32(40);
    U32(static_cast<std::uint32_t>(width));
    U32(static_cast<std::uint32_t>(height));
    U16(1);
    U16(24);
    U32(0);
    U32(row * rows);
    U32(2835);
    U32(2835);
    U32(0);
    U32(0);
    U32(row * rows + extraBytes);
    for (std::uint32_t y = 0; y < rows; ++y)
    {
        for (std::int32_t x = 0; x < width; ++x)
        {
            // The low byte goes first, so a colour of 0xRRGGBB is stored blue, green, red, the
            // order BMP uses.
            U8(static_cast<std::uint8_t>(colour));
            U8(static_cast<std::uint8_t>(colour >> 8));
            U8(static_cast<std::uint8_t>(colour >> 16));
        }
        for (std::uint32_t p = 3u * static_cast<std::uint32_t>(width); p < row; ++p)
            U8(0);
    }
    // These bytes are included in the data count above but not in the image size inside the
    // header.
    for (std::uint32_t i = 0; i < extraBytes; ++i)
        U8(1);
    EndRecord(at);
}

void Writer::AddTga(const std::string& name, std::uint16_t width, std::uint16_t height, std::uint32_t argb)
{
    const std::size_t at = BeginRecord('2');
    Bytes("TGA", 3);
    Padded(name);
    // An 18-byte TGA header plus four bytes per pixel: a 2 by 2 image takes 34.
    std::uint32_t size = 18u + 4u * width * height;
    // A size whose low byte is 0 would be read as padding behind the name.
    const bool pad = (size & 0xFF) == 0;
    U32(size + (pad ? 1 : 0));
    // In TGA terms this is an uncompressed true-colour image without an id or colour map, with 32
    // bits per pixel, 8 of them alpha.
    const std::uint8_t header[18] = {0,
                                     0,
                                     2,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(width),
                                     static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height),
                                     static_cast<std::uint8_t>(height >> 8),
                                     32,
                                     8};
    Bytes(header, 18);
    for (std::uint32_t i = 0; i < std::uint32_t(width) * height; ++i)
        U32(argb);
    if (pad)
        U8(0);
    EndRecord(at);
}

void Writer::AddTexAnim(const std::string& name, std::int8_t value, const std::vector<TexAnimFrame>& frames)
{
    const std::size_t at = BeginRecord('5');
    Padded(name);
    U8(static_cast<std::uint8_t>(value));
    for (int i = 0; i < 7; ++i)
        U8(0);
    // The number of frames is not written; it follows only from the record's length.
    for (const TexAnimFrame& f : frames)
    {
        Padded(f.texture);
        U8(static_cast<std::uint8_t>(f.value));
        U8(0);
        U8(0);
        U8(0);
    }
    EndRecord(at);
}

void Writer::AddRaw(char type, const std::string& tag, const std::vector<std::uint8_t>& body)
{
    const std::size_t at = BeginRecord(type);
    // The tag is written without a terminator, so a body that needs one must start with it.
    Bytes(tag.data(), tag.size());
    Bytes(body.data(), body.size());
    EndRecord(at);
}

std::vector<std::uint8_t> Writer::Finish(bool endMarker, int zeroBytes)
{
    // A container left open would keep the placeholder length 0.
    while (!m_open.empty())
        End();
    if (endMarker)
    {
        // The zeros belong to the end marker and are left out without it. "END" itself is bare
        // text with no type byte or length.
        for (int i = 0; i < zeroBytes; ++i)
            U8(0);
        Bytes("END", 3);
    }
    std::vector<std::uint8_t> file = {'T', 'A', 'N', 'M'};
    auto put = [&file](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(m_version);
    // Events precede the scale in the file, although the scale was stored first. Versions 101 and
    // 102 have the scale but no events, and 100 has neither.
    if (m_version >= 103)
    {
        put(static_cast<std::uint32_t>(m_events.size() / 2));
        for (std::uint32_t v : m_events)
            put(v);
    }
    if (m_version >= 101)
        file.insert(file.end(), m_header.begin(), m_header.end());
    file.insert(file.end(), m_out.begin(), m_out.end());
    return file;
}
Cell SquareCell(std::uint32_t endTime, const std::string& texture)
{
    Cell c;
    c.endTime = endTime;
    // Four corners of a 2 by 2 square in the z = 0 plane. The minimum of -1 and 1023 steps of
    // 4/1023 span -1 to 3, which encloses it.
    c.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    c.min[0] = c.min[1] = c.min[2] = -1;
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal; the entries 3 and 6 match the running
    // corner totals after each.
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, texture}}};
    return c;
}

} // namespace tanmwriter
