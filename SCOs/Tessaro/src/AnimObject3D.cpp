// The TANM loader. Every count and offset is checked against the record that holds it and the
// record against the file: a damaged or truncated file is refused with a message.
#include "AnimObject3D.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// ReadCell refuses a cell with more vertices than this, even when the record has room for them.
constexpr DWORD kMaxVertices = 1000;
// The four room values are the longest names accepted, in characters without the terminator. A
// name of exactly that length passes and one character more is refused.
constexpr std::size_t kRoomContainer = 259;
constexpr std::size_t kRoomTexture = 255;
constexpr std::size_t kRoomTexAnim = 23;
constexpr std::size_t kRoomFrame = 79;

// Thrown by CTanmReader::Fail and caught in CAnimObject3D::Load, which puts both members into its
// message.
struct TanmError
{
    std::string text;
    // Byte offset from the start of the file, or 0 when the fault concerns a whole phase and no
    // single position can be named.
    DWORD at;
};

// Changes only the ASCII letters, whatever the locale; bytes such as umlauts stay as they are. Add
// and Find both pass names through here, which makes the pool ignore case.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Judges a name by what follows its last underscore: "man_body01" gives 1 and "man_face" gives 2,
// but "man_body_x" gives 0 because its tail is "_x". Only the two spellings tested for each word
// count, so "_BODY" gives 0 too.
int TextureClass(const std::string& name)
{
    const std::size_t u = name.rfind('_');
    if (u == std::string::npos)
        return 0;
    const std::string tail = name.substr(u);
    if (tail.rfind("_body", 0) == 0 || tail.rfind("_Body", 0) == 0)
        return 1;
    if (tail.rfind("_face", 0) == 0 || tail.rfind("_Face", 0) == 0)
        return 2;
    return 0;
}

// With the listed types taken out, what remains below '6' is '0' and every smaller byte, so zero
// padding also ends the records. A byte from '6' upwards is taken as a record and has to carry a
// valid length.
bool EndClass(std::uint8_t t)
{
    if (t == '1' || t == 'a' || t == '3' || t == '7' || t == 'e' || t == '5' || t == '2' || t == '4')
        return false;
    return t < '6';
}

// Only meaningful for cell types. 'e' would pass this test as well, but Record sends it to ReadLod
// before a cell is read.
bool CellGrouped(std::uint8_t t)
{
    return t >= 'c';
}
// '7' is left out because it is a level of detail, and ReadLod makes its own test for that list.
bool CellDoubleSidedList(std::uint8_t t)
{
    return t == '6' || (t >= '8' && t < 'c');
}
// A packed cell stores 4 bytes for a vertex instead of 12. '9' is packed with a double-sided list
// and 'd' is packed with surface groups.
bool CellPacked(std::uint8_t t)
{
    return t == '9' || t == 'd';
}
} // namespace

// ---- the lit-normal table --------------------------------------------------------------------

const CVec3* LitNormalTable()
{
    // Built on the first call and kept from then on, so the pointer handed out stays valid between
    // calls. The 216 entries are six cube faces of 6 by 6 directions, and ReadCell refuses any
    // normal index of 216 or more.
    static const std::vector<CVec3> table = []
    {
        std::vector<CVec3> t(216);
        CVec3 B[36];
        for (int i = 0; i < 6; ++i)
        {
            // The row values are the middles of six equal strips between -1 and 1: i = 0 gives
            // -5/6, i = 2 gives -1/6 and i = 5 gives 5/6. The columns use the same values for a.
            float b = float(i - 2) * 0.33333334f - 0.16666667f;
            float c = 1.0f;
            for (int j = 0; j < 6; ++j)
            {
                const float a = float(j - 2) * 0.33333334f - 0.16666667f;
                const float n = 1.0f / std::sqrt(a * a + b * b + c * c);
                // b and c keep their shortened values for the next column, while a starts afresh.
                // Each result still has length 1, but the directions depend on j running upwards;
                // resetting b and c inside the loop would give a different table.
                b *= n;
                c *= n;
                B[6 * i + j] = {a * n, b, c};
            }
        }
        for (int k = 0; k < 36; ++k)
        {
            const CVec3& v = B[k];
            // The one face is turned onto all six sides, in the order -z, +z, -x, +x, -y, +y.
            // Stored normal indices count on this order.
            t[k] = {v.x, v.y, -v.z};
            t[36 + k] = {v.x, v.y, v.z};
            t[72 + k] = {-v.z, v.y, v.x};
            t[108 + k] = {v.z, v.y, v.x};
            t[144 + k] = {v.x, -v.z, v.y};
            t[180 + k] = {v.x, v.z, v.y};
        }
        return t;
    }();
    return table.data();
}

// ---- texture pool ----------------------------------------------------------------------------

CATTTexturePool::~CATTTexturePool()
{
    Clear();
}

// Gives back one handle for each name, matching the one Add keeps. Names whose texture could not
// be created hold kNoTexture and have nothing to release.
void CATTTexturePool::Clear()
{
    for (const auto& [name, handle] : m_textures)
        if (RE && handle != kNoTexture)
            RE->ReleaseTexture(static_cast<int>(handle));
    m_textures.clear();
}

// Takes over the caller's handle and returns the one the pool holds for the name, which may be a
// different one. The caller's string is turned to upper case in place.
DWORD CATTTexturePool::Add(std::string& name, DWORD handle)
{
    name = Upper(name);
    const auto [it, added] = m_textures.emplace(name, handle);
    // A name the pool holds keeps its first handle. The device gives a name it knows the same
    // handle with one more reference, so the new handle is given back even when it is the same.
    if (!added && RE && handle != kNoTexture)
        RE->ReleaseTexture(static_cast<int>(handle));
    return it->second;
}

// kNoTexture can mean two things here: the name was never added, or it was added after its image
// failed to load.
DWORD CATTTexturePool::Find(std::string name) const
{
    const auto it = m_textures.find(Upper(std::move(name)));
    return it == m_textures.end() ? kNoTexture : it->second;
}

// ---- the reader ------------------------------------------------------------------------------

class CTanmReader
{
public:
    // The reader borrows both the model and the bytes. Cells and topologies it fills keep pointers
    // into those bytes, so the model has to hold the file open for as long as they are used.
    CTanmReader(CAnimObject3D& model, const std::uint8_t* base, DWORD size) : m(model), m_base(base), m_size(size) {}

    void Header(DWORD& pos);
    // False when the records end here (the end marker, or a byte that starts no record).
    bool Record(DWORD& pos, DWORD limit, bool topLevel, CAnimObjectCategory* category, CAnimObjectPhase* phase);
    void ClosePendingPhase();

private:
    // Leaves by exception from any depth of nested records, so the reading methods need no error
    // returns. Load then frees the half-filled model.
    [[noreturn]] void Fail(const char* what, DWORD at) const { throw TanmError{what, at}; }
    // pos is compared first because end - pos would wrap if pos lay behind end. n has 64 bits so
    // that a count times an item size cannot wrap: 0x10000000 items of 16 bytes would come out as
    // 0 in 32 bits and pass.
    void Need(DWORD pos, std::uint64_t n, DWORD end, const char* what) const
    {
        if (pos > end || n > end - pos)
            Fail(what, pos);
    }
    std::uint8_t U8(DWORD& pos, DWORD end)
    {
        Need(pos, 1, end, "record cut short");
        return m_base[pos++];
    }
    // Copied with memcpy because the one-byte record types leave the fields behind them at odd
    // addresses.
    std::uint16_t U16(DWORD& pos, DWORD end)
    {
        Need(pos, 2, end, "record cut short");
        std::uint16_t v;
        std::memcpy(&v, m_base + pos, 2);
        pos += 2;
        return v;
    }
    std::uint32_t U32(DWORD& pos, DWORD end)
    {
        Need(pos, 4, end, "record cut short");
        std::uint32_t v;
        std::memcpy(&v, m_base + pos, 4);
        pos += 4;
        return v;
    }
    float F32(DWORD& pos, DWORD end)
    {
        const std::uint32_t bits = U32(pos, end);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A count of items of itemSize bytes each that must fit in the record.
    DWORD Count(DWORD& pos, DWORD end, DWORD itemSize, const char* what)
    {
        // pos is left on the first item, and the caller steps over the items. For items of varying
        // length itemSize is only a lower bound, and each item is checked again as it is read.
        const DWORD n = U32(pos, end);
        Need(pos, std::uint64_t(n) * itemSize, end, what);
        return n;
    }
    // Reads a name and then skips every zero byte after it, however many there are. The next field
    // therefore begins at the first byte that is not zero.
    std::string Padded(DWORD& pos, DWORD end, std::size_t room);
    // Reads a name whose terminator and padding fill it up to a multiple of four bytes, counted
    // from the name's own start and not from the start of the file.
    std::string Aligned(DWORD& pos, DWORD end, std::size_t room);
    DWORD Decimal(const std::string& text, DWORD at) const;
    void ReadTopology(DWORD& pos, DWORD end, CTopology& t);
    void ReadGroups(DWORD& pos, DWORD end, CTopology& t, DWORD entryCount, const CTexList* list);
    bool BuildSurfaceTable(CTopology& t, DWORD entryCount, const std::vector<std::uint16_t>& starts,
                           const CTexList* list, DWORD at);
    void ReadLod(DWORD& pos, DWORD end, std::uint8_t type);
    void ReadCell(DWORD& pos, DWORD end, std::uint8_t type, CAnimObjectCategory* category, CAnimObjectPhase* phase);
    void ReadTexture(DWORD& pos, DWORD end, bool tga, const std::string& name);
    void ReadTexAnim(DWORD& pos, DWORD end);

    CAnimObject3D& m;
    const std::uint8_t* m_base;
    DWORD m_size;
};

std::string CTanmReader::Padded(DWORD& pos, DWORD end, std::size_t room)
{
    const DWORD start = pos;
    while (pos < end && m_base[pos] != 0)
        ++pos;
    // The search stopped at the end of the record and not at a zero byte, so the name would run on
    // into the next record.
    if (pos >= end)
        Fail("name without terminator", start);
    if (pos - start > room)
        Fail("name too long", start);
    std::string name(reinterpret_cast<const char*>(m_base + start), pos - start);
    while (pos < end && m_base[pos] == 0)
        ++pos;
    return name;
}

std::string CTanmReader::Aligned(DWORD& pos, DWORD end, std::size_t room)
{
    const DWORD start = pos;
    while (pos < end && m_base[pos] != 0)
        ++pos;
    if (pos >= end)
        Fail("name without terminator", start);
    const std::size_t length = pos - start;
    if (length > room)
        Fail("name too long", start);
    // Adding 4 before rounding down always leaves room for the terminator: 3 characters take 4
    // bytes, 4 take 8 and 5 take 8.
    const std::size_t total = (length + 4) & ~std::size_t(3);
    Need(start, total, end, "name padding cut short");
    pos = start + static_cast<DWORD>(total);
    return std::string(reinterpret_cast<const char*>(m_base + start), length);
}

// Nine digits at most keep the value at 999999999 or below, which fits a DWORD, so the
// multiplication needs no overflow check. Signs, blanks and an empty text are refused, while
// leading zeros are allowed.
DWORD CTanmReader::Decimal(const std::string& text, DWORD at) const
{
    if (text.empty() || text.size() > 9)
        Fail("bad number", at);
    DWORD v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            Fail("bad number", at);
        v = v * 10 + DWORD(c - '0');
    }
    return v;
}

// Starts behind the 4-byte tag and the 4-byte version that Load has already read. The cell events
// stand before the scale, so they have to be read first even where only the scale is wanted.
void CTanmReader::Header(DWORD& pos)
{
    pos = 8;
    if (m.m_dwVersion >= 103)
    {
        const DWORD events = Count(pos, m_size, 8, "cell events cut short");
        for (DWORD i = 0; i < events; ++i)
        {
            // Read in a statement of its own because C++ does not fix the order in which the
            // arguments of a call are evaluated, and the number must be taken before its partner.
            const DWORD cell = U32(pos, m_size);
            m.m_CellEvents.emplace(cell, U32(pos, m_size));
        }
    }
    // Versions below 101 store no scale and keep the 1.0 that Free has set.
    if (m.m_dwVersion >= 101)
        m.m_fScale = m.m_fScale2 = F32(pos, m_size);
}

// Reads the part that cells and levels of detail have in common. The entries are copied, but the
// corners stay in the file's memory, so the topology is usable only while the file is open.
void CTanmReader::ReadTopology(DWORD& pos, DWORD end, CTopology& t)
{
    const DWORD n = Count(pos, end, 2, "triangle entries cut short");
    // Count has already shown that the entries lie within the record, so a damaged count cannot
    // ask for more memory than the file could fill.
    t.entries.resize(n);
    if (n)
        std::memcpy(t.entries.data(), m_base + pos, 2 * std::size_t(n));
    const DWORD entriesAt = pos;
    pos += 2 * n;
    t.cornerCount = Count(pos, end, 12, "triangle corners cut short");
    t.corners = m_base + pos;
    pos += 12 * t.cornerCount;
    for (std::uint16_t e : t.entries)
        if (e < 3 || e > t.cornerCount)
            Fail("triangle entry outside the corners", entriesAt);
    // Ends as the highest vertex number plus one: corners naming 0, 4 and 2 give 5. Comparing this
    // one value with a vertex count checks all corners at once.
    for (DWORD i = 0; i < t.cornerCount; ++i)
        t.vertexSpan = std::max<DWORD>(t.vertexSpan, DWORD(t.Corner(i).vertex) + 1);
}

// Turns the list of surface starts into the ranges to draw, and sorts those into groups by texture
// name when a list is given. starts holds one value for each surface; entryCount closes the last
// one.
bool CTanmReader::BuildSurfaceTable(CTopology& t, DWORD entryCount, const std::vector<std::uint16_t>& starts,
                                    const CTexList* list, DWORD at)
{
    const std::size_t k = starts.size();
    std::vector<CSurfaceRange> surfaces(k);
    for (std::size_t i = 0; i < k; ++i)
    {
        const DWORD first = starts[i];
        // Each surface ends where the next begins. Starts 0, 4 and 10 with 12 entries give 0 to 4,
        // 4 to 10 and 10 to 12, the end not included.
        const DWORD last = i + 1 < k ? starts[i + 1] : entryCount;
        // The first test catches starts that run backwards and the second an end beyond the
        // entries. Equal starts are allowed and give an empty surface.
        if (first > last || last > t.entries.size())
            Fail("surface outside the triangle entries", at);
        surfaces[i].first = static_cast<std::uint16_t>(first);
        surfaces[i].end = static_cast<std::uint16_t>(last);
        // Surfaces and list entries are matched by position. A surface beyond the end of a shorter
        // list is kept, without a texture.
        surfaces[i].texture = list && i < list->size() ? &(*list)[i] : nullptr;
    }
    std::vector<bool> isDouble(k, false);
    for (std::uint16_t s : t.doubleSided)
    {
        if (s >= k)
            Fail("double-sided surface that does not exist", at);
        isDouble[s] = true;
    }
    // The single-sided surfaces come first in file order, then the double-sided ones in the order
    // of their list. Three surfaces with number 1 double-sided end up as 0, 2, 1.
    t.ranges.clear();
    for (std::size_t i = 0; i < k; ++i)
        if (!isDouble[i])
            t.ranges.push_back(surfaces[i]);
    for (std::uint16_t s : t.doubleSided)
    {
        t.ranges.push_back(surfaces[s]);
        t.ranges.back().doubleSided = 1;
    }
    t.groups.clear();
    // Without a list there is nothing to group by; the ranges are complete, but the groups stay
    // empty.
    if (!list)
        return true;
    // Each name is taken once, in the order the surfaces first use it, and that fixes the order of
    // the groups.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < k; ++i)
    {
        const std::string name = surfaces[i].texture ? surfaces[i].texture->name : std::string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    for (const std::string& name : names)
    {
        CTexGroup group;
        // t.ranges already has its single-sided ranges in front, so walking it in order puts them
        // in front of each group too. singleSided then tells where the double-sided ones begin.
        for (std::size_t r = 0; r < t.ranges.size(); ++r)
        {
            const std::string own = t.ranges[r].texture ? t.ranges[r].texture->name : std::string();
            if (own != name)
                continue;
            group.ranges.push_back(static_cast<std::uint16_t>(r));
            if (!t.ranges[r].doubleSided)
                ++group.singleSided;
        }
        t.groups.push_back(std::move(group));
    }
    return true;
}

// Reads groups that the file itself lays down instead of forming them by texture name. It appends
// to t.ranges and t.groups, so both should be empty beforehand.
void CTanmReader::ReadGroups(DWORD& pos, DWORD end, CTopology& t, DWORD entryCount, const CTexList* list)
{
    const DWORD groups = Count(pos, end, 2, "surface groups cut short");
    // Counts on across all groups, because the texture list is numbered by surface for the whole
    // topology: after a group of 3, the next group starts with list entry 3.
    std::size_t surface = 0;
    for (DWORD g = 0; g < groups; ++g)
    {
        const DWORD n = U16(pos, end);
        // Each surface takes 9 bytes: a 4-byte first entry, a 4-byte end and a 1-byte flag.
        Need(pos, std::uint64_t(n) * 9, end, "surface group cut short");
        std::vector<CSurfaceRange> single, twoSided;
        for (DWORD i = 0; i < n; ++i, ++surface)
        {
            CSurfaceRange r;
            r.first = static_cast<std::uint16_t>(U32(pos, end));
            r.end = static_cast<std::uint16_t>(U32(pos, end));
            r.doubleSided = U8(pos, end) ? 1 : 0;
            if (r.first > r.end || r.end > entryCount)
                Fail("surface outside the triangle entries", pos);
            r.texture = list && surface < list->size() ? &(*list)[surface] : nullptr;
            (r.doubleSided ? twoSided : single).push_back(r);
        }
        CTexGroup group;
        group.singleSided = static_cast<DWORD>(single.size());
        for (const auto* part : {&single, &twoSided})
            for (const CSurfaceRange& r : *part)
            {
                // The index is taken before the range is added, while the size still equals the
                // place the range will get.
                group.ranges.push_back(static_cast<std::uint16_t>(t.ranges.size()));
                t.ranges.push_back(r);
            }
        t.groups.push_back(std::move(group));
    }
}

// Reads a level of detail and hangs it on the current category. Its texture list is looked up
// among those read so far, so the cells that bring the lists have to stand earlier in the file.
void CTanmReader::ReadLod(DWORD& pos, DWORD end, std::uint8_t type)
{
    const DWORD at = pos;
    auto lod = std::make_shared<CAnimObjectLOD>();
    // The name is a decimal number with two uses: it identifies the level within its category and
    // says how many triangle entries its surfaces cover. "120" makes the last surface end at entry
    // 120.
    const DWORD identity = Decimal(Padded(pos, end, kRoomContainer), at);
    if (identity > 0xFFFF)
        Fail("level of detail beyond 65535 entries", at);
    lod->identity = static_cast<std::uint16_t>(identity);
    // Read only to move past it; the second name is not kept.
    Padded(pos, end, kRoomContainer);
    lod->reserved = U32(pos, end);
    if (pos >= end)
        return; // no topology: nothing to draw with
    CTopology& t = lod->topology;
    ReadTopology(pos, end, t);
    if (identity > t.entries.size())
        Fail("level of detail beyond its triangle entries", at);
    Need(pos, 8, end, "record cut short");
    std::memcpy(&lod->switchDistance, m_base + pos, 8);
    pos += 8;
    // A list is named by the texture in its first entry, which is why empty lists are passed over
    // in the search.
    const std::string listName = Aligned(pos, end, kRoomTexture);
    const DWORD k = U32(pos, end);
    // The first list of that name and length wins; without one, the last list of that name.
    const CTexList* list = nullptr;
    const CTexList* lastNamed = nullptr;
    for (const CTexList& candidate : m.m_TexLists)
        if (!candidate.empty() && candidate[0].name == listName)
        {
            lastNamed = &candidate;
            if (!list && candidate.size() == k)
                list = &candidate;
        }
    if (!list)
        list = lastNamed;
    t.textureList = list;
    // The groups of type 'e' accept a list of any length. The other types use a list only when it
    // has exactly one entry for each surface.
    if (type == 'e')
    {
        ReadGroups(pos, end, t, identity, list);
    }
    else
    {
        // The count is checked against the record before it sizes anything.
        Need(pos, std::uint64_t(k) * 2, end, "surfaces cut short");
        std::vector<std::uint16_t> starts(k);
        for (DWORD i = 0; i < k; ++i)
            starts[i] = U16(pos, end);
        if (type == '7')
        {
            const DWORD c = Count(pos, end, 2, "double-sided list cut short");
            for (DWORD i = 0; i < c; ++i)
                t.doubleSided.push_back(U16(pos, end));
        }
        // With 4 surfaces and a list of 3 the message is given and the ranges are built without
        // textures or groups. The topology still remembers the list, so the level is not left out
        // for this.
        const bool matches = list && list->size() == k;
        if (list && !matches)
            RtsMessage(1, "Tessaro::BuildSurfaceTable",
                       "Konnte Surfaces nicht sortieren, da Surfaces ungleich Materials!");
        BuildSurfaceTable(t, identity, starts, matches ? list : nullptr, at);
    }
    if (!list)
    {
        RtsMessage(1, "Tessaro::Load()", "%s Level of detail %s names no texture list and is left out.",
                   m.m_BaseName.c_str(), std::to_string(identity).c_str());
        return;
    }
    CAnimObjectCategory* category = m.m_pCurrentCategory;
    if (!category)
        return;
    // The first level with a given number stays. An alternative category starts with the levels of
    // "Normal", so a level of its own with the same number is dropped.
    for (const auto& existing : category->lods)
        if (existing->identity == lod->identity)
            return;
    category->lods.push_back(std::move(lod));
}

// Reads one set of vertices with its box and normals. What is left of the record afterwards
// decides the rest: further bytes are the cell's own triangles and texture lists, while a cell
// without them borrows the triangles of the base mesh.
void CTanmReader::ReadCell(DWORD& pos, DWORD end, std::uint8_t type, CAnimObjectCategory* category,
                           CAnimObjectPhase* phase)
{
    const DWORD at = pos;
    auto cell = std::make_unique<CObject3D>();
    cell->name = Padded(pos, end, kRoomContainer);
    // The name is the time at which the cell ends, counted from the start of its phase.
    // ClosePendingPhase turns these times into durations.
    cell->endTime = Decimal(cell->name, at);
    cell->packed = CellPacked(type);
    const DWORD v = Count(pos, end, cell->packed ? 4 : 12, "vertices cut short");
    if (v > kMaxVertices)
        Fail("more than 1000 vertices in a cell", at);
    cell->vertexCount = v;
    // Not copied: the positions are read from the file's memory, which the model keeps open until
    // Free.
    cell->positions = m_base + pos;
    pos += (cell->packed ? 4 : 12) * v;
    for (float& f : cell->min)
        f = F32(pos, end);
    for (float& f : cell->step)
        f = F32(pos, end);
    // The box reaches 1023 steps above its minimum, for packed and unpacked cells alike: minimum 0
    // and step 0.01 give a maximum of 10.23.
    for (int a = 0; a < 3; ++a)
        cell->max[a] = cell->min[a] + 1023.0f * cell->step[a];
    // Files up to version 102 have four more bytes here. They have to be taken even if the value
    // is of no interest, or the normals would be read from the wrong place.
    if (m.m_dwVersion <= 102)
        cell->extra.z = float(U32(pos, end));
    Need(pos, v, end, "normal indices cut short");
    cell->normals.assign(m_base + pos, m_base + pos + v);
    for (std::uint8_t n : cell->normals)
        if (n >= 216)
            Fail("normal index outside the normal table", pos);
    pos += v;
    // Set by every cell, so after loading it tells the kind of the last one read.
    m.m_bPacked = cell->packed;

    if (pos < end)
    {
        CTopology& t = cell->topology;
        ReadTopology(pos, end, t);
        // Keeps every corner within the positions and normals of this cell, which both have v
        // items.
        if (t.vertexSpan > v)
            Fail("corner names a vertex the cell does not have", at);
        const DWORD k = U32(pos, end);
        std::vector<std::uint16_t> starts;
        // Marks the start of the surface data. The grouped types come back here for their second
        // pass, and a refused surface table is reported at this byte.
        const DWORD surfacesAt = pos;
        if (!CellGrouped(type))
        {
            Need(pos, std::uint64_t(k) * 2, end, "surfaces cut short");
            for (DWORD i = 0; i < k; ++i)
                starts.push_back(U16(pos, end));
            if (CellDoubleSidedList(type))
            {
                const DWORD c = Count(pos, end, 2, "double-sided list cut short");
                for (DWORD i = 0; i < c; ++i)
                    t.doubleSided.push_back(U16(pos, end));
            }
        }
        else
        {
            // The groups are read once the texture lists behind them are known.
            const DWORD groups = Count(pos, end, 2, "surface groups cut short");
            // This pass only checks the sizes and steps over the groups to reach the texture lists
            // behind them.
            for (DWORD g = 0; g < groups; ++g)
            {
                const DWORD n = U16(pos, end);
                Need(pos, std::uint64_t(n) * 9, end, "surface group cut short");
                pos += 9 * n;
            }
        }
        // Everything up to the end of the record is texture lists, and there may be several or
        // none.
        while (pos < end)
        {
            const DWORD count = Count(pos, end, 16, "texture list cut short");
            CTexList list;
            for (DWORD i = 0; i < count; ++i)
            {
                CTexListEntry e;
                for (float& f : e.values)
                    f = F32(pos, end);
                e.name = Aligned(pos, end, kRoomTexture);
                e.textureClass = TextureClass(e.name);
                list.push_back(std::move(e));
            }
            // The addresses of lists and of their entries are kept in categories, topologies and
            // ranges. The container must therefore not move its elements when it grows, and a
            // stored list must not be changed in length.
            m.m_TexLists.push_back(std::move(list));
            if (m.m_pCurrentCategory)
                m.m_pCurrentCategory->textureLists.push_back(&m.m_TexLists.back());
        }
        // This is the first list of the whole model and not the first of this cell: a list that a
        // later cell brings is stored, but the cell's surfaces still take their textures from the
        // first.
        const CTexList* first = m.m_TexLists.empty() ? nullptr : &m.m_TexLists.front();
        t.textureList = first;
        if (!CellGrouped(type))
            BuildSurfaceTable(t, static_cast<DWORD>(t.entries.size()), starts, first, surfacesAt);
        else
        {
            // A copy is used because pos already stands at the end of the record and has to stay
            // there.
            DWORD p = surfacesAt;
            ReadGroups(p, end, t, static_cast<DWORD>(t.entries.size()), first);
        }
    }
    else if (phase && m.m_pCurrentCategory && m.m_pCurrentCategory->baseMesh)
    {
        // The base mesh has to be read before the phases that use it. Its triangles name vertices
        // by number, so a cell that borrows them needs at least as many vertices as they reach.
        const CTopology& base = m.m_pCurrentCategory->baseMesh->Topology();
        if (base.vertexSpan > v)
            Fail("cell has fewer vertices than the base mesh it shares", at);
        cell->shared = &base;
    }

    // Cells of a phase wait in m_PendingCells until the phase is complete, since their durations
    // depend on their neighbours. Outside a phase the first cell becomes the category's base mesh;
    // a later one is dropped, also when the base mesh was taken over from another category.
    if (phase)
    {
        m.m_pPendingPhase = phase;
        m.m_PendingCells.push_back(std::move(cell));
    }
    else if (category && !category->baseMesh)
        category->baseMesh = std::move(cell);
}

// Creates a texture from an embedded image and enters it in the pool. A TGA gets a format with 4
// bits of alpha, a BMP one without alpha.
void CTanmReader::ReadTexture(DWORD& pos, DWORD end, bool tga, const std::string& name)
{
    std::vector<std::uint8_t> image;
    const CREPixelFormat format(tga ? PF_A4R4G4B4 : PF_R5G6B5);
    if (!tga)
    {
        // This block is the bitmap's info header together with its palette; the pixels follow as a
        // second counted block.
        const DWORD a = Count(pos, end, 1, "bitmap header cut short");
        if (a < 40)
            Fail("bitmap header too short", pos);
        const std::uint8_t* info = m_base + pos;
        std::int32_t width, height;
        std::uint16_t bits;
        std::memcpy(&width, info + 4, 4);
        std::memcpy(&height, info + 8, 4);
        std::memcpy(&bits, info + 14, 2);
        // Palette colours take 4 bytes each: 16 colours make 64 bytes and 256 make 1024.
        const DWORD palette = bits == 4 ? 64 : bits == 8 ? 1024 : 0;
        if (a < 40 + palette)
            Fail("bitmap palette cut short", pos);
        pos += a;
        const DWORD b = Count(pos, end, 1, "bitmap pixels cut short");
        // A negative height marks a bitmap stored from the top down, so its size is what counts.
        // Widening before the sign change matters because the lowest 32-bit value has no positive
        // counterpart.
        const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t(height) : height);
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
        // 8 is 18, and rounding down gives 16.
        const std::uint64_t rowBytes = ((std::uint64_t(bits) * std::uint64_t(width < 0 ? 0 : width) + 31) / 8) & ~3ull;
        if (width <= 0 || height == 0 || rows * rowBytes > b)
            Fail("bitmap pixels cut short", pos);
        // The record holds the bitmap without the 14-byte file header that the decoder expects, so
        // one is put in front. resize fills with zeros, which leaves its reserved fields at 0.
        const std::uint32_t total = 14 + a + b;
        image.resize(total);
        image[0] = 'B';
        image[1] = 'M';
        std::memcpy(&image[2], &total, 4);
        // The pixels begin behind 14 bytes of file header, 40 of info header and the palette. With
        // 256 colours that is 54 + 1024 = 1078.
        const std::uint32_t offset = 54 + palette;
        std::memcpy(&image[10], &offset, 4);
        std::memcpy(&image[14], info, a);
        std::memcpy(&image[14 + a], m_base + pos, b);
        pos += b;
    }
    else
    {
        const DWORD b = Count(pos, end, 1, "TGA image cut short");
        const std::uint8_t* file = m_base + pos;
        // The decoder reads the image within its size and refuses what it cannot read; it alone
        // decides, so that no image it reads is refused here nor one it refuses let through.
        image.assign(file, file + b);
        pos += b;
    }
    // A copy, because Add changes the string it is given and the messages should show the name as
    // the file has it.
    std::string key = name;
    DWORD handle = kNoTexture;
    if (REU)
    {
        // The render engine picks its decoder by the name's ending; the record's tag says what the
        // image is, so the name handed on ends as the tag says.
        const bool tgaName = name.size() >= 3 && name.compare(name.size() - 3, 3, "tga") == 0;
        // A TGA record named "skin.bmp" is handed on as "skin.bmp.tga", while "skin.tga" stays as
        // it is. The pool still gets the plain name, since the texture lists look for that one.
        const std::string decodeAs = tga == tgaName ? name : name + (tga ? ".tga" : ".bmp");
        const int created = REU->LoadTextureFromBuffer(decodeAs.c_str(), image.data(), image.size(), true, &format);
        handle = created < 0 ? kNoTexture : static_cast<DWORD>(created);
    }
    if (handle == kNoTexture)
        RtsMessage(1, "Tessaro::CreateTexture", "Konnte Textur %s von %s nicht erzeugen!", name.c_str(),
                   m.m_BaseName.c_str());
    // Every texture sets this anew, so it reflects the last one in the file.
    m.m_bTransparent = tga;
    // A failed texture is entered too, with kNoTexture. The model loads all the same, and
    // BindTextures reports the gap later.
    m.m_TexturePool.Add(key, handle);
}

// Reads a named sequence of texture names. No count is stored: the frames simply fill the record
// to its end. The handles are filled in later by BindTextures.
void CTanmReader::ReadTexAnim(DWORD& pos, DWORD end)
{
    CTexAnimPhase phase;
    phase.name = Padded(pos, end, kRoomTexAnim);
    phase.value = static_cast<std::int8_t>(U8(pos, end));
    // Seven bytes are stepped over here, and three after each frame; both are checked but not
    // used.
    Need(pos, 7, end, "record cut short");
    pos += 7;
    while (pos < end)
    {
        CTexAnimFrame frame;
        frame.texture = Padded(pos, end, kRoomFrame);
        frame.value = static_cast<std::int8_t>(U8(pos, end));
        Need(pos, 3, end, "record cut short");
        pos += 3;
        phase.frames.push_back(std::move(frame));
    }
    m.m_TexAnimPhases.push_back(std::move(phase));
}

bool CTanmReader::Record(DWORD& pos, DWORD limit, bool topLevel, CAnimObjectCategory* category, CAnimObjectPhase* phase)
{
    // Read without a check, so callers have to make sure that pos lies before limit.
    const std::uint8_t type = m_base[pos];
    if (EndClass(type))
    {
        // The end marker also completes the last phase, which has no following phase to close it.
        ClosePendingPhase();
        DWORD p = pos;
        while (p < limit && m_base[p] == 0)
            ++p;
        // Setting pos to the end of the file carries the end out through all nested calls, because
        // each outer call compares its own position with m_size.
        if (p <= limit && limit - p >= 3 && std::memcmp(m_base + p, "END", 3) == 0)
            pos = m_size; // the file ends here
        return false;
    }
    DWORD p = pos + 1;
    const DWORD length = U32(p, limit);
    // The length counts its own 4 bytes but not the type byte. With a type at byte 8 and a length
    // of 20 the contents start at 13 and the record ends at 29. Less than 4 would put the end
    // inside the length field itself.
    if (length < 4 || length > limit - (pos + 1))
        Fail("record length beyond its container", pos);
    const DWORD end = pos + 1 + length;

    // Containers nest in three levels, told apart by the arguments and not by the type: one at the
    // top only holds others, one inside it makes a category, and one inside a category makes a
    // phase.
    if (type == '1' || type == 'a')
    {
        const std::string name = Padded(p, end, kRoomContainer);
        CAnimObjectCategory* made = nullptr;
        CAnimObjectPhase* madePhase = nullptr;
        if (!topLevel && !category)
        {
            auto c = std::make_unique<CAnimObjectCategory>();
            c->name = name;
            // An alternative category starts with the base mesh of the last earlier category that
            // has one, and with the levels of detail of "Normal". Both are shared and not copied.
            // It is entered in the list only afterwards, so it cannot find itself.
            if (type == 'a')
            {
                m.m_bAlternative = true;
                for (const auto& existing : m.m_Categories)
                    if (existing->baseMesh)
                    {
                        c->baseMesh = existing->baseMesh;
                        ++m.m_dwSharedBaseMeshes;
                    }
                for (const auto& existing : m.m_Categories)
                    if (existing->name == "Normal")
                        c->lods = existing->lods;
            }
            made = c.get();
            m.m_Categories.push_back(std::move(c));
            // Cells and levels of detail are attached through this pointer, so it has to be set
            // before the contents are read. After loading it still points to the last category
            // made.
            m.m_pCurrentCategory = made;
        }
        else if (category)
        {
            // A new phase completes the one before it. Without this the cells of both would gather
            // in one list.
            ClosePendingPhase();
            auto ph = std::make_unique<CAnimObjectPhase>();
            ph->name = name;
            // The later fields exist only from certain versions on and follow one another without
            // gaps, so each has to be read exactly where its version has it.
            if (m.m_dwVersion >= 101)
            {
                U8(p, end);
                ph->sideways = static_cast<std::int32_t>(U32(p, end));
                ph->forward = static_cast<std::int32_t>(U32(p, end));
            }
            if (m.m_dwVersion >= 103)
                ph->mirrored = U8(p, end);
            if (m.m_dwVersion >= 104)
                ph->keepVerticalOffset = U8(p, end);
            madePhase = ph.get();
            category->phases.push_back(std::move(ph));
        }
        while (p < end)
            if (!Record(p, end, false, made, madePhase))
            {
                // Only the end marker moves p to the end of the file when a record answers false.
                // Any other end byte leaves p inside this container, whose remaining bytes are
                // then skipped.
                if (p == m_size)
                {
                    pos = m_size;
                    return false;
                }
                break;
            }
        pos = end;
        return true;
    }

    if (type == '5')
        ReadTexAnim(p, end);
    else
    {
        Need(p, 3, end, "record cut short");
        const std::string tag(reinterpret_cast<const char*>(m_base + p), 3);
        p += 3;
        // The tag "LWO" stands for two kinds of record, so the type decides between level of
        // detail and cell. A combination not handled below is skipped without a message.
        const bool lod = type == '3' || type == '7' || type == 'e';
        if (tag == "LWO" && lod)
            ReadLod(p, end, type);
        else if (tag == "LWO")
            ReadCell(p, end, type, category, phase);
        else if (!lod && (tag == "BMP" || tag == "TGA"))
            ReadTexture(p, end, tag == "TGA", Padded(p, end, kRoomTexture));
    }
    // Set from the length and not from what was read, so bytes a reader leaves over do not disturb
    // the next record.
    pos = end;
    return true;
}

// Completes the phase whose cells have been gathered and hands them over to it. Calling it with
// nothing pending does nothing, so it may be called at every point where a phase could end.
void CTanmReader::ClosePendingPhase()
{
    CAnimObjectPhase* phase = m.m_pPendingPhase;
    if (!phase)
        return;
    const DWORD n = static_cast<DWORD>(m.m_PendingCells.size());
    phase->cells = std::move(m.m_PendingCells);
    m.m_PendingCells.clear();
    m.m_pPendingPhase = nullptr;
    phase->durations.assign(n, 0);
    DWORD previous = 0;
    for (DWORD i = 0; i < n; ++i)
    {
        CObject3D& cell = *phase->cells[i];
        cell.mirrored = phase->mirrored;
        // Cells play one after another: a cell that ends before it starts has no time to show.
        if (cell.endTime <= previous)
            Fail("cell end times do not increase", 0);
        // End times 100, 250 and 400 give durations 100, 150 and 150 and a phase length of 400.
        // The check above has made sure that the difference is above zero.
        phase->durations[i] = cell.endTime - previous;
        previous = cell.endTime;
    }
    phase->length = previous;
    for (DWORD i = 0; i < n; ++i)
    {
        CObject3D& c = *phase->cells[i];
        // Saved before it is overwritten. Unless the phase keeps its vertical offset, the box is
        // made to start at height 0 and the old value is remembered; otherwise the box stays and
        // the remembered value is 0.
        c.savedMinY = c.min[1];
        if (!phase->keepVerticalOffset)
            c.min[1] = 0.0f;
        else
            c.savedMinY = 0.0f;
        // The radius is half the longest edge of the box, scaled. It uses the lower edge just set,
        // so it has to come after that change.
        float largest = 0.0f;
        for (int a = 0; a < 3; ++a)
            largest = std::max(largest, (c.max[a] - c.min[a]) * m.m_fScale);
        c.radius = 0.5f * largest;
        // The vectors are walked as arrays, which relies on x, y and z lying next to each other in
        // memory.
        float* centre = &c.centre.x;
        float* half = &c.half.x;
        for (int a = 0; a < 3; ++a)
        {
            centre[a] = (c.min[a] + c.max[a]) * 0.5f;
            // Moves the box so that it lies evenly around zero: 0 to 10 becomes -5 to 5 with
            // centre 5 and half size 5. The centre has to be worked out first, because both edges
            // are overwritten.
            c.min[a] -= centre[a];
            c.max[a] -= centre[a];
            half[a] = c.max[a];
        }
        // Spreads the movement of the whole phase evenly over its cells. A sideways value of 200
        // with 4 cells is 0.5 for each, so the first centre moves by -0.5 in x and the last by -2.
        // The forward part is added to z.
        const float k = float(i + 1);
        c.centre.x -= k * (float(phase->sideways) * 0.01f / float(n));
        c.centre.z -= k * (-float(phase->forward) * 0.01f / float(n));
    }
}

// ---- the model -------------------------------------------------------------------------------

CAnimObject3D::~CAnimObject3D()
{
    Free();
}

// Returns the model to its empty state and may be called repeatedly. Version and base name are
// left alone. The file is closed last, because cells and topologies point into its memory.
void CAnimObject3D::Free()
{
    m_PendingCells.clear();
    m_pPendingPhase = nullptr;
    m_Categories.clear();
    m_pCurrentCategory = nullptr;
    m_TexLists.clear();
    m_TexAnimPhases.clear();
    m_TexturePool.Clear();
    m_CellEvents.clear();
    m_fScale = m_fScale2 = 1.0f;
    m_dwSharedBaseMeshes = 0;
    m_bAlternative = m_bPacked = m_bTransparent = m_bFarLOD = false;
    m_dwSelectedPhase = 0;
    m_SelectedPhaseName.clear();
    m_SelectedDurations.clear();
    m_dwColor = 0xFFFFFFFF;
    if (m_pFile)
    {
        // The file manager is used while it exists; if it is already gone, the file is closed
        // directly.
        IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
        if (files)
            files->Close(&m_pFile);
        else
            m_pFile->Close();
        m_pFile = nullptr;
    }
}

// Returns 0 when the model is loaded and 1 otherwise. The ending is compared with case, so ".ANP"
// is refused. Until the new file is open and its memory is available, a failure leaves the
// previous model untouched.
int CAnimObject3D::Load(const char* fileName)
{
    const char* name = fileName ? fileName : "";
    const char* dot = std::strrchr(name, '.');
    if (!dot)
    {
        RtsMessage(3, "Tessaro::LoadFile", "%s is no animationfile. No Extension found!", name);
        return 1;
    }
    if (std::strcmp(dot, ".anm") == 0)
    {
        RtsMessage(3, "Tessaro::LoadFile",
                   "%s This file is only for the Kachelwerk it is no playable animationfile (.anp).", name);
        return 1;
    }
    if (std::strcmp(dot, ".anp") != 0)
    {
        RtsMessage(3, "Tessaro::LoadFile", "%s is no animationfile. Extension is wrong!", name);
        return 1;
    }
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
    {
        RtsMessage(2, "Tessaro::AfterLoad()", "%s No Filemanager!", name);
        return 1;
    }
    IMFile* file = nullptr;
    files->Open(name, 0, 0, &file);
    if (!file)
        return 1;
    // The start value shows whether GetLength filled in a size at all, even when it reports
    // success.
    DWORD size = 0xFFFFFFFF;
    const char* base = nullptr;
    if (FAILED(file->GetLength(&size)) || size == 0xFFFFFFFF || FAILED(file->GetBaseMemPointer(&base)) || !base)
    {
        files->Close(&file);
        return 1;
    }
    Free();
    // From here on the model owns the file, so the later failures close it through Free and not by
    // themselves.
    m_pFile = file;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(base);
    // The size is tested first, so that neither the tag nor the version is read from a file too
    // short for them.
    if (size < 8 || std::memcmp(bytes, "TANM", 4) != 0)
    {
        Free();
        return 1;
    }
    std::memcpy(&m_dwVersion, bytes + 4, 4);
    const char* slash = std::strrchr(name, '\\');
    m_BaseName = slash ? slash + 1 : name;
    CTanmReader reader(*this, bytes, size);
    try
    {
        DWORD pos = 0;
        reader.Header(pos);
        while (pos < size)
            if (!reader.Record(pos, size, true, nullptr, nullptr))
                break;
        // A file may end without an end marker, and then its last phase is still open.
        reader.ClosePendingPhase();
    }
    catch (const TanmError& error)
    {
        RtsMessage(2, "Tessaro::Load()", "%s is damaged (%s at byte %u) and is not loaded.", name, error.text.c_str(),
                   static_cast<unsigned>(error.at));
        // Part of the model may have been built when the damage was found; all of it is dropped,
        // so callers never get a half-loaded model.
        Free();
        return 1;
    }
    return 0;
}

// Looks up the handle for every texture name and stores it in the lists, so it has to run after
// Load has filled the pool. The ranges point at the same list entries and see the handles at once.
void CAnimObject3D::BindTextures()
{
    // Used for the levels of detail, and without a stop: a missing texture gets kNoTexture and the
    // entries after it are still bound.
    auto bind = [this](const CTexList* list)
    {
        if (!list)
            return;
        for (const CTexListEntry& e : *list)
            const_cast<CTexListEntry&>(e).handle = m_TexturePool.Find(e.name);
    };
    if (!m_TexLists.empty())
        for (const auto& category : m_Categories)
        {
            // Kept separately for each category, so a gap in one does not stop the others.
            bool failed = false;
            // The cells of a phase that share the base mesh's triangles draw with its texture
            // list, so that list is bound with theirs.
            std::vector<const CTexList*> lists;
            if (category->baseMesh)
                lists.push_back(category->baseMesh->Topology().textureList);
            for (const auto& phase : category->phases)
                for (const auto& cell : phase->cells)
                    lists.push_back(cell->Topology().textureList);
            // A texture missing from the pool stops the binding of its category: what follows it
            // stays unbound.
            for (const CTexList* list : lists)
            {
                if (failed || !list)
                    continue;
                for (const CTexListEntry& e : *list)
                {
                    const DWORD handle = m_TexturePool.Find(e.name);
                    if (handle == kNoTexture)
                    {
                        failed = true;
                        RtsMessage(1, "Tessaro::InitTextures", "Konnte Textur nicht initialisieren!");
                        break;
                    }
                    const_cast<CTexListEntry&>(e).handle = handle;
                }
            }
        }
    for (CTexAnimPhase& phase : m_TexAnimPhases)
        for (CTexAnimFrame& frame : phase.frames)
        {
            frame.handle = m_TexturePool.Find(frame.texture);
            // The second texture has the same name with its first letter replaced by 'b': "afire"
            // leads to "bfire". The lower case does no harm, as the pool ignores case.
            std::string second = frame.texture;
            if (!second.empty())
                second[0] = 'b';
            frame.secondHandle = m_TexturePool.Find(second);
        }
    // Comes last, so these lists get their final handles here even if the cells use them too.
    for (const auto& category : m_Categories)
        for (const auto& lod : category->lods)
            bind(lod->topology.textureList);
}

// ---- lookups ---------------------------------------------------------------------------------

CAnimObjectCategory* CAnimObject3D::Category(DWORD index)
{
    if (m_Categories.empty())
        return nullptr;
    // An index out of range falls back to the first category with a message, while SelectCategory
    // refuses it. Callers get null only when the model has no categories.
    if (index >= m_Categories.size())
    {
        RtsMessage(1, "Tessaro", "%s No category found. Set first category.", m_BaseName.c_str());
        index = 0;
    }
    return m_Categories[index].get();
}

// Falls back to the first phase in the same way, and gives null for a missing category or one
// without phases.
CAnimObjectPhase* CAnimObject3D::Phase(CAnimObjectCategory* category, DWORD index)
{
    if (!category || category->phases.empty())
        return nullptr;
    if (index >= category->phases.size())
    {
        RtsMessage(1, "Tessaro", "No phase.Set First Phase");
        index = 0;
    }
    return category->phases[index].get();
}

// Null means that there is no phase or that it has no cells; a wrong index gives the first cell.
CObject3D* CAnimObject3D::Cell(CAnimObjectPhase* phase, DWORD index)
{
    if (!phase)
        return nullptr;
    if (phase->cells.empty())
    {
        RtsMessage(3, "Tessaro::GetObject()", "%s.Kein gültigen Ptr auf cell array.", phase->name.c_str());
        return nullptr;
    }
    if (index >= phase->cells.size())
    {
        RtsMessage(3, "Tessaro::GetObject()", "%s.Es wurde eine ungültige Cell angesprochen.", phase->name.c_str());
        index = 0;
    }
    return phase->cells[index].get();
}

// The comparison is exact, including case. A model without categories answers 0, whereas an
// unknown or missing name in a filled model answers kNoPhase, so 0 alone does not prove that the
// name was found.
DWORD CAnimObject3D::CategoryIndex(const char* name) const
{
    if (m_Categories.empty())
        return 0;
    for (std::size_t i = 0; name && i < m_Categories.size(); ++i)
        if (m_Categories[i]->name == name)
            return static_cast<DWORD>(i);
    return kNoPhase;
}

// Unlike CategoryIndex it answers kNoPhase for an empty category as well.
DWORD CAnimObject3D::PhaseIndex(const CAnimObjectCategory* category, const char* name) const
{
    if (!category || !name)
        return kNoPhase;
    for (std::size_t i = 0; i < category->phases.size(); ++i)
        if (category->phases[i]->name == name)
            return static_cast<DWORD>(i);
    return kNoPhase;
}

// Counts the phases of all categories together, so the result is no limit for an index into one
// category.
DWORD CAnimObject3D::NumPhases() const
{
    DWORD n = 0;
    for (const auto& c : m_Categories)
        n += static_cast<DWORD>(c->phases.size());
    return n;
}

// Changes only the current category. The selected phase, its name and its durations stay as they
// were until SelectPhase is called.
bool CAnimObject3D::SelectCategory(DWORD index)
{
    if (index >= m_Categories.size())
    {
        RtsMessage(1, "Tessaro", "%s No category found", m_BaseName.c_str());
        return false;
    }
    m_pCurrentCategory = m_Categories[index].get();
    return true;
}

// Works on the current category, so SelectCategory comes first. On failure the earlier selection
// stays in place.
bool CAnimObject3D::SelectPhase(DWORD index)
{
    if (!m_pCurrentCategory || index >= m_pCurrentCategory->phases.size())
    {
        RtsMessage(1, "Tessaro", "%s No Phase found", m_BaseName.c_str());
        return false;
    }
    const CAnimObjectPhase& phase = *m_pCurrentCategory->phases[index];
    m_dwSelectedPhase = index;
    // Name and durations are copied, so later changes to the phase do not show here until it is
    // selected again.
    m_SelectedPhaseName = phase.name;
    m_SelectedDurations = phase.durations;
    return true;
}
