/*
 * Compiles two line-based text languages: a figure description into the bytes of an animation
 * file, and a motion table into the bytes of a table that refers to the figure's phases. For a
 * figure, one pass parses the text into definitions, a second checks that they are complete, and a
 * third resolves mesh names and feeds the writer. That third pass also fills a summary with the
 * phase ids, and the motion table looks its phases up there, so the figure has to be compiled
 * first. Work stops at the first error, reported as name, line and reason, and results are handed
 * over only on success.
 */
#include "Figure.h"

#include "ObjMesh.h"

#include <MtxWriter.h>
#include <TanmWriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace figuremaker
{
namespace
{
// Compared with the vertex count after the filler vertex has been added, see Write.
constexpr std::size_t kMaxVertices = 1000; // what one draw of an animated object can blend
constexpr std::size_t kRoomName = 259;
constexpr std::size_t kRoomTexture = 255;
// Three corners a triangle make this 65532 / 3 = 21844 triangles, the number the message in
// Topology quotes. Change both together.
constexpr std::size_t kMaxCorners = 65532; // a triangle entry is a corner index + 3 in 16 bits

struct Statement
{
    int line = 0;
    std::vector<std::string> words;
};

// The words of a line; a word with spaces goes in double quotes. False for an open quote.
bool Words(const std::string& line, std::vector<std::string>* words)
{
    // Quotes count only at the start of a word: ab"c is one plain word, and "a"b gives the two
    // words a and b. A pair of quotes with nothing between gives an empty word, which is why some
    // callers test for one. A '#' starts a comment unless it is quoted, even directly behind a
    // word.
    std::size_t i = 0;
    while (i < line.size())
    {
        // The carriage return counts as a blank because files are read in binary mode, so the
        // lines of a CRLF file still end in one.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')
        {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"')
        {
            const auto close = line.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        }
        else
        {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

// Accepts a word only when strtod uses all of it, so "1.5m" fails at the 'm'. An empty word needs
// its own test, since there the end pointer already stands on the closing zero. Words such as
// "inf" and "nan" parse but are refused as not finite. On failure the value stays as it was.
bool Number(const std::string& word, double* value)
{
    // strtod sets errno on a range error but does not clear it, so an older value would look like
    // a failure.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Reads decimal digits only: "0x10" stops at the 'x' and is refused. Both limits are inclusive. A
// number too large for long long is clamped by strtoll and caught through errno, and the value is
// written only on success.
bool Whole(const std::string& word, long long low, long long high, long long* value)
{
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// The 216 lit normals the stored normal indices of a cell refer to, built as the drawing builds
// them: six faces of a cube, each a 6 x 6 grid of directions.
const std::array<std::array<float, 3>, 216>& LitNormals()
{
    // The table is built on the first call and shared from then on.
    static const std::array<std::array<float, 3>, 216> table = []
    {
        std::array<std::array<float, 3>, 216> t{};
        std::array<std::array<float, 3>, 36> base{};
        for (int i = 0; i < 6; ++i)
        {
            // The grid coordinate runs from -0.8333 for index 0 to 0.8333 for index 5 in steps of
            // one third, so no direction lies on the border of a face.
            float b = float(i - 2) * 0.33333334f - 0.16666667f;
            float c = 1.0f;
            for (int j = 0; j < 6; ++j)
            {
                const float a = float(j - 2) * 0.33333334f - 0.16666667f;
                const float n = 1.0f / std::sqrt(a * a + b * b + c * c);
                // b and c keep their scaled values for the next j, so the columns depend on each
                // other. For i = 0, j = 0 both a and b are -0.8333 and n is about 0.647; the next
                // column starts with b = -0.539 and c = 0.647, not with -0.8333 and 1. Scaling
                // copies instead would give another table and so other normal indices.
                b *= n;
                c *= n;
                base[std::size_t(6 * i + j)] = {a * n, b, c};
            }
        }
        // B[2] is positive throughout, so the six cases point towards -z, +z, -x, +x, -y and +y in
        // this order. An index is 36 * f + 6 * i + j, and the stored indices depend on that
        // numbering.
        for (int f = 0; f < 6; ++f)
            for (int k = 0; k < 36; ++k)
            {
                const auto& B = base[std::size_t(k)];
                std::array<float, 3> v{};
                switch (f)
                {
                case 0:
                    v = {B[0], B[1], -B[2]};
                    break;
                case 1:
                    v = {B[0], B[1], B[2]};
                    break;
                case 2:
                    v = {-B[2], B[1], B[0]};
                    break;
                case 3:
                    v = {B[2], B[1], B[0]};
                    break;
                case 4:
                    v = {B[0], -B[2], B[1]};
                    break;
                default:
                    v = {B[0], B[2], B[1]};
                    break;
                }
                t[std::size_t(36 * f + k)] = v;
            }
        return t;
    }();
    return table;
}

// Searches the whole table for the direction with the largest cosine to n. The table holds unit
// vectors, so dividing by the length of n is enough to get a cosine. The 216 indices fit the byte
// returned.
std::uint8_t NormalIndex(const std::array<float, 3>& n)
{
    const auto& table = LitNormals();
    std::size_t best = 37; // straight along +z when the normal is undefined
    // Lies below the smallest possible cosine, -1, so the first entry replaces it.
    float bestDot = -2.0f;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero vector returns here, before the division by its length.
    if (len <= 0.0f)
        return std::uint8_t(best);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const float d = (table[i][0] * n[0] + table[i][1] * n[1] + table[i][2] * n[2]) / len;
        // On equal cosines the lower index stays, which keeps the output the same from run to run.
        if (d > bestDot)
        {
            bestDot = d;
            best = i;
        }
    }
    return std::uint8_t(best);
}

struct Texture
{
    std::string name;
    std::string tag;                // "BMP" or "TGA", from the file's content
    std::vector<std::uint8_t> body; // the record's fields behind the name
};

// The line is that of the "mesh" statement.
struct Mesh
{
    std::string name;
    int line = 0;
    ObjMesh obj;
};

// The end time is in milliseconds and rises from cell to cell within a phase. The mesh is kept by
// name and looked up in Write, so a description may declare it further down.
struct CellDef
{
    int line = 0;
    std::uint32_t end = 0;
    std::string mesh;
    std::vector<std::uint32_t> events;
};

// The two offsets hold hundredths of the units given in the text.
struct PhaseDef
{
    int line = 0;
    std::string name;
    std::int32_t sideways = 0, forward = 0;
    bool mirrored = false, keepOffset = false;
    std::vector<CellDef> cells;
};

struct LodDef
{
    int line = 0;
    double distance = 0;
    std::string mesh;
};

// An empty base means that no "base" line has been read yet. baseLine is kept because errors about
// the base mesh turn up only in Write, long after its line was parsed.
struct CategoryDef
{
    int line = 0;
    std::string name;
    std::string base;
    int baseLine = 0;
    std::vector<LodDef> lods;
    std::vector<PhaseDef> phases;
};

// Does not check the range: the caller makes sure that four bytes from "at" on exist. Joining
// single bytes gives the same result on a machine of either byte order.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The texture record's fields for the image file's bytes; the reason when the engine could not
// use the image.
std::string TextureRecord(const std::string& name, const std::vector<std::uint8_t>& file, Texture* texture)
{
    // The body begins with the name and a closing zero byte. The sizes and the image data are
    // appended behind them, so their order here is their order in the record.
    texture->name = name;
    texture->body.assign(name.begin(), name.end());
    texture->body.push_back(0);
    // BMP is tried first because it has a signature and TGA has none at its start. No usable TGA
    // is lost by this: with 'M' in byte 1 it would fail the test for "no colour map" below.
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
    {
        // 54 bytes are the 14-byte file header and the 40-byte info header. The reads below reach
        // byte 33, so this test must come before them.
        if (file.size() < 54)
            return "the BMP file is cut short";
        const std::uint32_t offset = Le32(file, 10);
        const std::uint32_t header = Le32(file, 14);
        const auto width = std::int32_t(Le32(file, 18));
        const auto height = std::int32_t(Le32(file, 22));
        const std::uint16_t bits = std::uint16_t(file[28] | file[29] << 8);
        const std::uint32_t compression = Le32(file, 30);
        if (header != 40)
            return "only BMP files with the 40-byte header are read (save as \"Windows 3\" BMP)";
        if (compression != 0 || (bits != 4 && bits != 8 && bits != 24 && bits != 32))
            return "a BMP texture is uncompressed with 4, 8, 24 or 32 bits a pixel";
        // A full palette has four bytes a colour: 16 colours make 64 bytes, 256 make 1024.
        const std::uint32_t palette = bits == 4 ? 64 : bits == 8 ? 1024 : 0;
        // The pixels must follow the palette directly, because the copy below takes header and
        // palette as one run that ends at 54 + palette.
        if (offset != 54 + palette)
            return "the BMP file's palette is not the full one of its bits a pixel";
        // Rows are padded to a multiple of four bytes. A width of 5 at 24 bits gives (120 + 31) /
        // 8 = 18, rounded down to 16, for 15 bytes of pixels. A negative width counts as 0 here
        // and is refused two lines on.
        const std::uint64_t rowBytes = ((std::uint64_t(bits) * std::uint64_t(std::max(width, 0)) + 31) / 8) & ~3ull;
        // A negative height marks an image stored from the top row down. It is widened before the
        // sign changes, since the lowest 32-bit value has no positive counterpart in 32 bits.
        const std::uint64_t rows = std::uint64_t(height < 0 ? -std::int64_t(height) : height);
        // The sum is formed in 64 bits, which hold even the largest width and height a header can
        // state. Bytes behind the last row are allowed and not copied.
        if (width <= 0 || rows == 0 || offset + rowBytes * rows > file.size())
            return "the BMP file is cut short";
        texture->tag = "BMP";
        // The record leaves out the 14-byte file header: first the size of header and palette,
        // then both, then the size of the pixels and the pixels. The first size is 40, 104 or
        // 1064. None of them has a low byte of 0, so the padding the TGA branch needs does not
        // arise here.
        Put32(texture->body, 40 + palette);
        texture->body.insert(texture->body.end(), file.begin() + 14, file.begin() + 54 + palette);
        Put32(texture->body, std::uint32_t(rowBytes * rows));
        texture->body.insert(texture->body.end(), file.begin() + offset, file.begin() + offset + rowBytes * rows);
        return "";
    }
    const char* const notTga = "is no BMP file, nor a TGA file of uncompressed true colour (16, 24 or 32 bits) or "
                               "grey (8 bits) without colour map";
    // 18 bytes are the fixed TGA header, and the fields read below all lie within it.
    if (file.size() < 18)
        return notTga;
    const unsigned type = file[2], depth = file[16];
    const std::uint64_t width = file[12] | file[13] << 8, height = file[14] | file[15] << 8;
    if (file[1] != 0 || !((type == 2 && (depth == 16 || depth == 24 || depth == 32)) || (type == 3 && depth == 8)))
        return notTga;
    // file[0] is the length of the identification text between header and pixels, so it adds to
    // the bytes the file must have.
    if (width == 0 || height == 0 || 18 + file[0] + width * height * (depth / 8) > file.size())
        return "the TGA file is cut short";
    texture->tag = "TGA";
    std::vector<std::uint8_t> image = file;
    // The size follows the name, so its first byte must not be 0 (it would read as padding).
    if ((image.size() & 0xFF) == 0)
        image.push_back(0);
    // A file of 1024 bytes is stored as 1025, so its size reads 01 04 00 00 and not 00 04 00 00.
    // The added byte lies behind the image data.
    Put32(texture->body, std::uint32_t(image.size()));
    texture->body.insert(texture->body.end(), image.begin(), image.end());
    return "";
}

// Holds the definitions of one description while it is compiled. The lists only grow and nothing
// resets them, so an object serves for one run; CompileFigureText makes a new one each time.
class Compiler
{
public:
    Compiler(std::string name, std::string folder) : m_name(std::move(name)), m_folder(std::move(folder)) {}

    // Each pass relies on the one before: Write calls back() and front() on lists that Check has
    // found filled. The outputs are assigned at the end of Write, so a failure leaves them alone.
    // The error pointer may be null.
    bool Run(const std::string& text, std::vector<std::uint8_t>* anp, FigureSummary* summary, std::string* error)
    {
        if (!Parse(text) || !Check() || !Write(anp, summary))
        {
            if (error)
                *error = m_error;
            return false;
        }
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement.
    bool Fail(int line, const std::string& reason)
    {
        m_error = m_name + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    // A relative name is taken from the description's folder. With an empty folder it stays as it
    // is and so refers to the working directory.
    std::string PathOf(const std::string& file) const
    {
        const std::filesystem::path p(file);
        return p.is_absolute() || m_folder.empty() ? file : (std::filesystem::path(m_folder) / p).string();
    }

    // Statements nest by order alone: "base", "lod" and "phase" belong to the last category,
    // "cell" to the last phase of that category. Textures and meshes are loaded at once, but the
    // names that refer to them are checked only in Write.
    bool Parse(const std::string& text)
    {
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        bool anything = false;
        while (std::getline(lines, line))
        {
            ++number;
            std::vector<std::string> w;
            if (!Words(line, &w))
                return Fail(number, "a quoted value is not closed");
            if (w.empty())
                continue;
            const std::string& what = w[0];
            if (what == "figure")
            {
                if (anything)
                    return Fail(number, "\"figure\" is the first statement of a description");
                // Reads pairs of words. "figure" alone is accepted and leaves the scale at 1; of
                // several scales the last one holds.
                for (std::size_t i = 1; i < w.size(); i += 2)
                {
                    double v = 0;
                    if (w[i] != "scale" || i + 1 >= w.size() || !Number(w[i + 1], &v) || v <= 0)
                        return Fail(number, "\"figure\" takes \"scale <number above 0>\"");
                    m_scale = float(v);
                }
            }
            else if (what == "texture" && w.size() == 4 && w[2] == "solid")
            {
                // A texture of one colour, made here: a 4 x 4 BMP of 24 bits.
                long long rgb = 0;
                errno = 0;
                char* end = nullptr;
                rgb = std::strtoll(w[3].c_str(), &end, 16);
                // Eight characters, the prefix and a fully read word together demand exactly six
                // hexadecimal digits, so "0xFFF" is refused.
                if (w[3].size() != 8 || w[3].compare(0, 2, "0x") != 0 || *end != '\0' || rgb < 0 || rgb > 0xFFFFFF)
                    return Fail(number, "a solid texture takes its colour as 0xRRGGBB");
                if (w[1].size() > kRoomTexture)
                    return Fail(number, "a texture name has at most 255 characters");
                // Names that differ only in the case of ASCII letters count as the same texture
                // here. The faces of a mesh, however, must use the declared spelling exactly.
                for (const Texture& t : m_textures)
                    if (Upper(t.name) == Upper(w[1]))
                        return Fail(number, "the texture \"" + w[1] + "\" is declared twice");
                std::vector<std::uint8_t> bmp = {'B', 'M'};
                // The size of the whole file: 54 bytes of headers and 48 of pixels. Four pixels of
                // three bytes make 12 bytes a row, already a multiple of four, so the rows need no
                // padding.
                Put32(bmp, 54 + 48);
                Put32(bmp, 0);
                Put32(bmp, 54);
                Put32(bmp, 40);
                Put32(bmp, 4);
                Put32(bmp, 4);
                // Two 16-bit fields, low byte first: one plane and 24 bits a pixel.
                bmp.push_back(1), bmp.push_back(0), bmp.push_back(24), bmp.push_back(0);
                // The six fields that close the info header: compression 0, image size 48, twice
                // 2835 pixels a metre, and 0 for both colour counts.
                for (int i = 0; i < 6; ++i)
                    Put32(bmp, i == 1 ? 48 : i == 2 || i == 3 ? 2835 : 0);
                for (int i = 0; i < 16; ++i)
                {
                    // BMP stores blue first: 0xFF8000 becomes 00 80 FF.
                    bmp.push_back(std::uint8_t(rgb));
                    bmp.push_back(std::uint8_t(rgb >> 8));
                    bmp.push_back(std::uint8_t(rgb >> 16));
                }
                Texture t;
                // The reason returned is not looked at, because the image built above meets each
                // check: its offset is 54, its rows take 12 bytes, and 54 + 12 * 4 is exactly its
                // 102 bytes.
                TextureRecord(w[1], bmp, &t);
                m_textures.push_back(std::move(t));
            }
            else if (what == "texture")
            {
                // The solid form has four words and was taken by the branch above. With three
                // words, "texture skin solid" reads a file called solid.
                if (w.size() != 3)
                    return Fail(number, "\"texture\" takes a name and a BMP or TGA file: texture skin skin.tga");
                if (w[1].size() > kRoomTexture)
                    return Fail(number, "a texture name has at most 255 characters");
                for (const Texture& t : m_textures)
                    if (Upper(t.name) == Upper(w[1]))
                        return Fail(number, "the texture \"" + w[1] + "\" is declared twice");
                std::string data, reason;
                if (!ReadWhole(PathOf(w[2]), &data, &reason))
                    return Fail(number, reason);
                Texture t;
                reason = TextureRecord(w[1], std::vector<std::uint8_t>(data.begin(), data.end()), &t);
                if (!reason.empty())
                    return Fail(number, w[2] + ": " + reason);
                m_textures.push_back(std::move(t));
            }
            else if (what == "mesh")
            {
                if (w.size() != 3)
                    return Fail(number, "\"mesh\" takes a name and an OBJ file: mesh body body.obj");
                // Mesh names are compared exactly, so "Body" and "body" are two meshes, unlike
                // texture names.
                if (m_meshes.count(w[1]))
                    return Fail(number, "the mesh \"" + w[1] + "\" is declared twice");
                std::string data, reason;
                if (!ReadWhole(PathOf(w[2]), &data, &reason))
                    return Fail(number, reason);
                Mesh mesh{w[1], number, {}};
                if (!ParseObj(data, w[2], &mesh.obj, &reason))
                    return Fail(number, reason);
                m_meshes[w[1]] = std::move(mesh);
            }
            else if (what == "category")
            {
                if (w.size() != 2 || w[1].empty() || w[1].size() > kRoomName)
                    return Fail(number,
                                "\"category\" takes one name (the motion object plays the category \"Normal\")");
                for (const CategoryDef& c : m_categories)
                    if (c.name == w[1])
                        return Fail(number, "the category \"" + w[1] + "\" is declared twice");
                // The index of a category takes the top four bits of a phase id, which leaves room
                // for 16. See the id formed in Write.
                if (m_categories.size() >= 16)
                    return Fail(number, "a figure has at most 16 categories");
                m_categories.push_back(CategoryDef{number, w[1], "", 0, {}, {}});
            }
            else if (what == "base" || what == "lod" || what == "phase")
            {
                // This test has to come before back(), which needs a category to return.
                if (m_categories.empty())
                    return Fail(number, "\"" + what + "\" belongs to a category: \"category Normal\" comes first");
                CategoryDef& c = m_categories.back();
                if (what == "base")
                {
                    if (w.size() != 2)
                        return Fail(number, "\"base\" takes the name of a mesh");
                    if (!c.base.empty())
                        return Fail(number, "the category \"" + c.name + "\" has its base mesh already");
                    if (!c.phases.empty() || !c.lods.empty())
                        return Fail(number, "the base mesh comes before the levels of detail and the phases");
                    c.base = w[1];
                    c.baseLine = number;
                }
                else if (what == "lod")
                {
                    double d = 0;
                    if (w.size() != 3 || !Number(w[1], &d) || d <= 0)
                        return Fail(number, "\"lod\" takes a switch distance in metres (above 0) and a mesh");
                    if (c.base.empty())
                        return Fail(number, "the base mesh comes before the levels of detail");
                    if (!c.phases.empty())
                        return Fail(number, "the levels of detail come before the phases");
                    // Equal distances are refused as well, so the list is strictly rising.
                    if (!c.lods.empty() && d <= c.lods.back().distance)
                        return Fail(number,
                                    "the levels of detail go from near to far: each distance above the one before");
                    c.lods.push_back(LodDef{number, d, w[2]});
                }
                else
                {
                    if (w.size() < 2 || w[1].empty() || w[1].size() > 63)
                        return Fail(number, "\"phase\" takes a name of at most 63 characters");
                    if (c.base.empty())
                        return Fail(number, "the base mesh comes before the phases");
                    for (const PhaseDef& p : c.phases)
                        if (p.name == w[1])
                            return Fail(number, "the phase \"" + w[1] + "\" is declared twice in \"" + c.name + "\"");
                    // The index of a phase takes bits 16 to 27 of its id, twelve bits and so 4096
                    // values.
                    if (c.phases.size() >= 4096)
                        return Fail(number, "a category has at most 4096 phases");
                    PhaseDef p{number, w[1], 0, 0, false, false, {}};
                    for (std::size_t i = 2; i < w.size(); ++i)
                    {
                        double a = 0, b = 0;
                        // A "move" with a missing or bad number fails this test and ends in the
                        // error branch, which then names "move". The limit keeps the scaled value
                        // within 32 bits: 2e7 * 100 is 2,000,000,000, below 2,147,483,647.
                        if (w[i] == "move" && i + 2 < w.size() && Number(w[i + 1], &a) && Number(w[i + 2], &b) &&
                            std::fabs(a) < 2e7 && std::fabs(b) < 2e7)
                        {
                            // Stored in hundredths, rounded to the nearest: "move 0 1.5" gives a
                            // forward value of 150.
                            p.sideways = std::int32_t(std::lround(a * 100.0));
                            p.forward = std::int32_t(std::lround(b * 100.0));
                            // Skips the two numbers; the loop itself steps over the word "move".
                            i += 2;
                        }
                        else if (w[i] == "mirrored")
                            p.mirrored = true;
                        else if (w[i] == "keepoffset")
                            p.keepOffset = true;
                        else
                            return Fail(number, "a phase takes \"move <sideways> <forward>\" (model units), "
                                                "\"mirrored\" and \"keepoffset\", not \"" +
                                                    w[i] + "\"");
                    }
                    c.phases.push_back(std::move(p));
                }
            }
            else if (what == "cell")
            {
                if (m_categories.empty() || m_categories.back().phases.empty())
                    return Fail(number, "\"cell\" belongs to a phase: \"phase <name>\" comes first");
                PhaseDef& p = m_categories.back().phases.back();
                long long end = 0;
                if (w.size() < 3 || !Whole(w[1], 1, 0x7FFFFFFF, &end))
                    return Fail(number, "\"cell\" takes its end time in milliseconds (above 0) and a mesh");
                // End times count from the start of the phase, so cells ending at 100 and 250 last
                // 100 and 150 ms. An equal time would make a cell of no length.
                if (!p.cells.empty() && std::uint32_t(end) <= p.cells.back().end)
                    return Fail(number,
                                "a cell ends after the cell before it (" + std::to_string(p.cells.back().end) + " ms)");
                CellDef cell{number, std::uint32_t(end), w[2], {}};
                // The rest of the line is read in pairs, so a cell may carry several events, kept
                // in the order given.
                for (std::size_t i = 3; i < w.size(); i += 2)
                {
                    long long event = 0;
                    if (w[i] != "event" || i + 1 >= w.size() || !Whole(w[i + 1], 0, 0xFFFFFFFFll, &event))
                        return Fail(number, "a cell takes \"event <number>\" after its mesh, not \"" + w[i] + "\"");
                    cell.events.push_back(std::uint32_t(event));
                }
                // The phase id leaves its low 16 bits at zero, room for 65536 cell indices.
                if (p.cells.size() >= 65536)
                    return Fail(number, "a phase has at most 65536 cells");
                p.cells.push_back(std::move(cell));
            }
            else
                return Fail(number,
                            "\"" + what +
                                "\" is no statement: figure, texture, mesh, category, base, lod, phase or cell");
            // Empty and comment lines have left the loop body earlier, so they may stand before
            // "figure".
            anything = true;
        }
        // Kept for Check: an error about something absent from the whole text is reported at its
        // last line.
        m_lines = number;
        return true;
    }

    // Changes ASCII letters only, so the result does not depend on the locale and the bytes of
    // other characters stay as they are.
    static std::string Upper(std::string s)
    {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return s;
    }

    // On null the error is already set, and the caller only has to return false. The pointer leads
    // into m_meshes and stays valid during Write, which does not change the map.
    const Mesh* FindMesh(int line, const std::string& name)
    {
        const auto it = m_meshes.find(name);
        if (it == m_meshes.end())
        {
            Fail(line, "no mesh is named \"" + name + "\"");
            return nullptr;
        }
        return &it->second;
    }

    // The surfaces of a mesh: its triangles sorted by texture, in the order the textures first
    // occur, one corner each per triangle corner.
    bool Topology(int line, const Mesh& mesh, tanmwriter::Topology* t, tanmwriter::TexList* list)
    {
        // The first loop checks each triangle and collects the textures, the second writes the
        // triangles of one texture after the other. Nothing is written to the outputs before all
        // checks have passed.
        std::vector<std::string> order;
        for (const ObjTriangle& tri : mesh.obj.triangles)
        {
            if (tri.material.empty())
                return Fail(line, "mesh \"" + mesh.name + "\": a face has no texture (\"usemtl <texture>\" before it)");
            if (std::find(order.begin(), order.end(), tri.material) == order.end())
            {
                bool known = false;
                for (const Texture& tex : m_textures)
                    known = known || tex.name == tri.material;
                if (!known)
                    return Fail(line, "mesh \"" + mesh.name + "\": its faces use the texture \"" + tri.material +
                                          "\", which no \"texture\" line declares");
                order.push_back(tri.material);
            }
        }
        // Tested before the second loop, because that loop narrows corner counts and surface
        // starts to 16 bits.
        if (mesh.obj.triangles.size() * 3 > kMaxCorners)
            return Fail(line, "mesh \"" + mesh.name + "\" has more than 21844 triangles");
        for (const std::string& material : order)
        {
            // A surface starts at the number of triangles written so far. With two triangles of
            // one texture and three of the next, the starts are 0 and 2 and the entries 3, 6, 9,
            // 12, 15.
            t->surfaceStarts.push_back(std::uint16_t(t->entries.size()));
            list->push_back(tanmwriter::TexEntry{1.0f, 0.0f, 0.0f, material});
            for (const ObjTriangle& tri : mesh.obj.triangles)
            {
                if (tri.material != material)
                    continue;
                for (const ObjCorner& c : tri.corners)
                {
                    tanmwriter::Corner corner;
                    // Write checks the number of positions before it calls this, for the base mesh
                    // against kMaxVertices and for a level of detail against the base mesh, so the
                    // index fits 16 bits.
                    corner.vertex = std::uint16_t(c.position);
                    // A corner without texture coordinates keeps the default u and v of the
                    // writer's type.
                    if (c.uv >= 0)
                    {
                        corner.u = mesh.obj.uvs[std::size_t(c.uv)][0];
                        corner.v = 1.0f - mesh.obj.uvs[std::size_t(c.uv)][1]; // OBJ counts v from the bottom
                    }
                    t->corners.push_back(corner);
                }
                // The entry is the count of corners after this triangle, that is its first corner
                // + 3.
                t->entries.push_back(std::uint16_t(t->corners.size()));
            }
        }
        return true;
    }

    // Positions from the box minimum, the box and the normal indices of a mesh.
    void Pose(const Mesh& mesh, std::size_t vertices, tanmwriter::Cell* cell, float* min, float* max) const
    {
        // The first position seeds the box, so the mesh must have at least one. "vertices" may be
        // one more than the mesh has positions, see the filler below.
        const auto& p = mesh.obj.positions;
        for (int a = 0; a < 3; ++a)
        {
            min[a] = p[0][std::size_t(a)];
            max[a] = p[0][std::size_t(a)];
        }
        for (const auto& v : p)
            for (int a = 0; a < 3; ++a)
            {
                min[a] = std::min(min[a], v[std::size_t(a)]);
                max[a] = std::max(max[a], v[std::size_t(a)]);
            }
        for (int a = 0; a < 3; ++a)
        {
            cell->min[a] = min[a];
            // 1023 steps cover the box from minimum to maximum: an edge of 2.046 gives a step of
            // 0.002. A mesh that is flat along an axis gets a step of 0 there.
            cell->step[a] = (max[a] - min[a]) / 1023.0f;
        }
        // Normals: the OBJ's own where its faces give them, else the faces' area-weighted ones.
        std::vector<std::array<float, 3>> sums(p.size(), std::array<float, 3>{0, 0, 0});
        for (const ObjTriangle& tri : mesh.obj.triangles)
        {
            const auto& a = p[std::size_t(tri.corners[0].position)];
            const auto& b = p[std::size_t(tri.corners[1].position)];
            const auto& c = p[std::size_t(tri.corners[2].position)];
            const std::array<float, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const std::array<float, 3> v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product is twice as long as the triangle's area, so adding it unscaled
            // gives large faces more weight. Its direction follows the order of the corners.
            const std::array<float, 3> face{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                            u[0] * v[1] - u[1] * v[0]};
            for (const ObjCorner& corner : tri.corners)
            {
                // A position gets one normal, the sum over all the corners that use it. Where an
                // OBJ gives one position several normals for a hard edge, they are blended. The
                // sum needs no scaling, since NormalIndex divides by its length.
                const auto& n = corner.normal >= 0 ? mesh.obj.normals[std::size_t(corner.normal)] : face;
                for (int k = 0; k < 3; ++k)
                    sums[std::size_t(corner.position)][std::size_t(k)] += n[std::size_t(k)];
            }
        }
        for (std::size_t i = 0; i < vertices; ++i)
        {
            const std::size_t from = i < p.size() ? i : 0; // the filler repeats the first vertex
            // Coordinates are stored relative to the minimum kept in the cell, so none is
            // negative.
            for (int a = 0; a < 3; ++a)
                cell->positions.push_back(p[from][std::size_t(a)] - min[a]);
            cell->normals.push_back(NormalIndex(sums[from]));
        }
    }

    // Finds what Parse cannot know while lines may still follow: a category without base or phase,
    // a phase without cells. Whether the named meshes exist is left to Write.
    bool Check()
    {
        if (m_categories.empty())
            return Fail(m_lines, "a figure needs a category (\"category Normal\") with a base mesh and a phase");
        for (const CategoryDef& c : m_categories)
        {
            if (c.base.empty())
                return Fail(c.line, "the category \"" + c.name + "\" has no base mesh (\"base <mesh>\")");
            if (c.phases.empty())
                return Fail(c.line, "the category \"" + c.name + "\" has no phase");
            for (const PhaseDef& p : c.phases)
                if (p.cells.empty())
                    return Fail(p.line, "the phase \"" + p.name + "\" has no cell");
        }
        return true;
    }

    // Each category is first built in memory, its base cell and all its levels of detail, and only
    // then given to the writer, followed by its phases. This order is needed because the levels
    // can still add texture lists to the base cell.
    bool Write(std::vector<std::uint8_t>* anp, FigureSummary* summary)
    {
        FigureSummary sum;
        tanmwriter::Writer w(104, m_scale);
        sum.textures = m_textures.size();
        w.BeginContainer('1', "figure");
        for (const Texture& t : m_textures)
            w.AddRaw('2', t.tag, t.body);
        tanmwriter::TexList firstList;
        std::vector<tanmwriter::TexList> lists; // every list written, in file order
        for (std::size_t ci = 0; ci < m_categories.size(); ++ci)
        {
            const CategoryDef& c = m_categories[ci];
            FigureSummary::Category csum{c.name, {}, {}};
            const Mesh* base = FindMesh(c.baseLine, c.base);
            if (!base)
                return false;
            // The true number of positions. It is compared with the levels of detail and shown in
            // messages, while "vertices" with the filler goes into the cells: 256 positions give
            // 257 vertices, 300 stay 300.
            const std::size_t count = base->obj.positions.size();
            // A count whose low byte is 0 would read as padding behind the cell's name: one
            // more vertex, a copy of the first, that no triangle uses.
            const std::size_t vertices = count % 256 == 0 ? count + 1 : count;
            if (vertices > kMaxVertices)
                return Fail(c.baseLine, "mesh \"" + base->name + "\" has " + std::to_string(count) +
                                            " positions; a figure's mesh has at most 999");
            tanmwriter::Cell baseCell;
            baseCell.type = '2';
            baseCell.endTime = 1;
            tanmwriter::TexList list;
            if (!Topology(c.baseLine, *base, &baseCell.topology, &list))
                return false;
            // The first category sets the texture list, and the base meshes of all later ones must
            // name the same textures in the same order. The sizes are compared first, so
            // std::equal does not run past the end of firstList.
            if (ci == 0)
                firstList = list;
            else if (list.size() != firstList.size() ||
                     !std::equal(list.begin(), list.end(), firstList.begin(),
                                 [](const auto& a, const auto& b) { return a.name == b.name; }))
                return Fail(c.baseLine, "mesh \"" + base->name +
                                            "\" uses other textures, or in another order, than the first category's "
                                            "base mesh: the cells of a figure share one texture list");
            float min[3], max[3];
            Pose(*base, vertices, &baseCell, min, max);
            // The box and the counts in the summary describe the first category's base mesh, and
            // its vertices include the filler.
            if (ci == 0)
            {
                std::copy(min, min + 3, sum.min);
                std::copy(max, max + 3, sum.max);
                sum.vertices = vertices;
                sum.triangles = base->obj.triangles.size();
            }
            baseCell.textureLists.push_back(list);
            lists.push_back(list);
            // The levels of detail: their own triangles over the base mesh's positions.
            std::vector<tanmwriter::Lod> lods;
            for (const LodDef& l : c.lods)
            {
                const Mesh* mesh = FindMesh(l.line, l.mesh);
                if (!mesh)
                    return false;
                // The triangles of a level refer to positions by index. Only its indices, texture
                // coordinates and textures are used, never its own coordinates, so its positions
                // must be in the same order as the base mesh's, which this count alone cannot
                // show.
                if (mesh->obj.positions.size() != count)
                    return Fail(l.line, "mesh \"" + mesh->name + "\" has " +
                                            std::to_string(mesh->obj.positions.size()) + " positions, the base mesh " +
                                            std::to_string(count) +
                                            ": a level of detail draws the base mesh's positions with fewer triangles");
                tanmwriter::Lod lod;
                lod.type = '3';
                lod.source = "figuremaker";
                lod.switchDistance = l.distance;
                tanmwriter::TexList lodList;
                if (!Topology(l.line, *mesh, &lod.topology, &lodList))
                    return false;
                // One entry a triangle, so this is the level's triangle count. It fits 16 bits
                // because Topology allows at most 21844.
                lod.entryCount = std::uint16_t(lod.topology.entries.size());
                for (const tanmwriter::Lod& other : lods)
                    if (other.entryCount == lod.entryCount)
                        return Fail(l.line, "two levels of detail of \"" + c.name + "\" have " +
                                                std::to_string(lod.entryCount) +
                                                " triangles: each needs its own count");
                lod.textureListName = lodList.front().name;
                // The level finds its list by the first name and the length: a list of the same
                // first name and length must be the same list.
                bool have = false;
                // Covers the lists of earlier categories too, as "lists" lives through the whole
                // figure. After "skin, cloth, metal" a list "skin, metal, cloth" is refused: first
                // name and length agree, so the level could not tell them apart. A list of only
                // "skin" has another length and is added.
                for (const tanmwriter::TexList& known : lists)
                {
                    if (known.front().name != lodList.front().name || known.size() != lodList.size())
                        continue;
                    if (!std::equal(known.begin(), known.end(), lodList.begin(),
                                    [](const auto& a, const auto& b) { return a.name == b.name; }))
                        return Fail(l.line, "mesh \"" + mesh->name +
                                                "\" uses its textures in another order than an earlier mesh with "
                                                "the same first texture and as many textures");
                    have = true;
                }
                if (!have)
                {
                    // A new list goes to the base cell, not to the level, so the base cell may be
                    // written only after this loop.
                    baseCell.textureLists.push_back(lodList);
                    lists.push_back(lodList);
                }
                lods.push_back(lod);
                csum.lodDistances.push_back(l.distance);
            }
            w.BeginContainer('1', c.name);
            w.AddCell(baseCell);
            for (const tanmwriter::Lod& lod : lods)
                w.AddLod(lod);
            for (std::size_t pi = 0; pi < c.phases.size(); ++pi)
            {
                const PhaseDef& p = c.phases[pi];
                // The id has the category in its top four bits, the phase in the next twelve and
                // zeros in the low 16. Category 1, phase 3 gives 0x10030000. Motion tables store
                // these ids, so moving a category or phase in the description changes them.
                FigureSummary::Phase psum{p.name, std::uint32_t(ci) << 28 | std::uint32_t(pi) << 16, 0, {}};
                w.BeginPhase(p.name, p.sideways, p.forward, p.mirrored ? 1 : 0, p.keepOffset ? 1 : 0);
                for (std::size_t k = 0; k < p.cells.size(); ++k)
                {
                    const CellDef& cell = p.cells[k];
                    const Mesh* mesh = FindMesh(cell.line, cell.mesh);
                    if (!mesh)
                        return false;
                    // Needed because the cell is written without triangles of its own: the base
                    // mesh's triangles would join the wrong points of a mesh with another layout.
                    if (!SamePoseOf(*mesh, *base))
                        return Fail(cell.line, "mesh \"" + mesh->name + "\" is no pose of the base mesh \"" +
                                                   base->name +
                                                   "\": a cell has the base mesh's positions (moved) and faces");
                    tanmwriter::Cell out;
                    out.type = '2';
                    out.endTime = cell.end;
                    out.hasTopology = false; // the cell draws the base mesh's triangles
                    float cmin[3], cmax[3];
                    // Uses the base mesh's vertex count, so that a filler vertex appears in each
                    // cell alike. Every cell keeps its own box and step in "out"; the box returned
                    // here is not needed further.
                    Pose(*mesh, vertices, &out, cmin, cmax);
                    w.AddCell(out);
                    for (const std::uint32_t event : cell.events)
                        w.AddCellEvent(
                            tanmwriter::Writer::CellId(std::uint32_t(ci), std::uint32_t(pi), std::uint32_t(k)), event);
                    psum.cellEnds.push_back(cell.end);
                }
                // Check made sure that there is a cell, and since end times rise, the last one is
                // the length of the phase.
                psum.length = p.cells.back().end;
                w.End();
                csum.phases.push_back(std::move(psum));
            }
            w.End();
            sum.categories.push_back(std::move(csum));
        }
        // Closes the outer container "figure"; the ends above closed a phase and a category each.
        // The outputs are assigned only from here on.
        w.End();
        *anp = w.Finish();
        if (summary)
            *summary = std::move(sum);
        return true;
    }

    // Compares the position index of each corner, so triangles and corners must also come in the
    // same order. Coordinates may differ, as that is what makes a pose. Differences in textures
    // and texture coordinates are not noticed, and the base mesh's are the ones drawn.
    static bool SamePoseOf(const Mesh& pose, const Mesh& base)
    {
        if (pose.obj.positions.size() != base.obj.positions.size() ||
            pose.obj.triangles.size() != base.obj.triangles.size())
            return false;
        for (std::size_t i = 0; i < pose.obj.triangles.size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (pose.obj.triangles[i].corners[std::size_t(k)].position !=
                    base.obj.triangles[i].corners[std::size_t(k)].position)
                    return false;
        return true;
    }

    std::string m_name, m_folder, m_error;
    // The number of lines read, set at the end of Parse.
    int m_lines = 0;
    float m_scale = 1.0f;
    std::vector<Texture> m_textures;
    std::map<std::string, Mesh> m_meshes;
    std::vector<CategoryDef> m_categories;
};

struct MotionType
{
    const char* name;
    std::int32_t value;
};
// The two negative kinds may have several rows in a table, the others one each. CompileMotionTable
// relies on the sign for that.
constexpr MotionType kMotionTypes[] = {
    {"default", 0},     {"walk", 1},         {"walkback", 2},     {"run", 3},        {"sneak", 4},
    {"sneakback", 5},   {"stepforward", 6},  {"stepbackward", 7}, {"stepleft", 8},   {"stepright", 9},
    {"jumpup", 10},     {"jumpforward", 11}, {"crawl", 12},       {"pickuplow", 13}, {"pickupmiddle", 14},
    {"pickuphigh", 15}, {"turnleft", 16},    {"turnright", 17},   {"combat", -2},    {"other", -1},
};
} // namespace

// Opened in binary so that the bytes arrive unchanged, because BMP and TGA images are read through
// here as well as text. The error pointer may be null.
bool ReadWhole(const std::string& path, std::string* text, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        if (error)
            *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(file), {});
    return true;
}

// Writes to a second file beside the target and renames it at the end, so an existing file is not
// touched until the new bytes are complete. On failure the second file is removed.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file)
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The flush pushes buffered bytes out while the result can still be tested, so a full disk
        // is noticed here and not in the destructor. The block around the stream then closes the
        // file before the rename, which Windows can refuse for an open file.
        if (!file || !file.flush())
        {
            std::remove(temporary.c_str());
            if (error)
                *error = path + ": cannot be written";
            return false;
        }
    }
    std::error_code code;
    // With the error code argument a failure is returned and not thrown.
    std::filesystem::rename(temporary, path, code);
    if (code)
    {
        std::remove(temporary.c_str());
        if (error)
            *error = path + ": cannot be written: " + code.message();
        return false;
    }
    return true;
}

// The name appears only in messages. Files are looked up from the folder, so text that is not
// stored in a file can be compiled too.
bool CompileFigureText(const std::string& text, const std::string& name, const std::string& folder,
                       std::vector<std::uint8_t>* anp, FigureSummary* summary, std::string* error)
{
    return Compiler(name, folder).Run(text, anp, summary, error);
}

bool CompileFigure(const std::string& path, std::vector<std::uint8_t>* anp, FigureSummary* summary, std::string* error)
{
    std::string text;
    if (!ReadWhole(path, &text, error))
        return false;
    // For "figures/anna.txt" the folder is "figures". A bare file name gives an empty folder, and
    // PathOf then leaves relative names alone.
    return CompileFigureText(text, path, std::filesystem::path(path).parent_path().string(), anp, summary, error);
}

// Reads all rows and transitions first, then sorts the rows, and only then places the transitions,
// since their places depend on the final row order. The figure must be the summary of a successful
// compile, as the phase ids are taken from it.
bool CompileMotionTable(const std::string& text, const std::string& name, const FigureSummary& figure,
                        std::vector<std::uint8_t>* mtx, std::string* error)
{
    auto fail = [&](int line, const std::string& reason)
    {
        if (error)
            *error = name + ":" + std::to_string(line) + ": " + reason;
        return false;
    };
    // Phases are named as in the category "Normal", or as "<category>/<phase>".
    const FigureSummary::Category* normal = nullptr;
    // Stays null when the figure has no such category; the code that lists the names below allows
    // for that.
    for (const auto& c : figure.categories)
        if (c.name == "Normal")
            normal = &c;
    // The first slash splits the word: "Combat/hit" is phase "hit" of category "Combat". A phase
    // with a slash in its own name therefore needs its category in front, as in "Normal/a/b". Both
    // parts must match exactly.
    auto findPhase = [&](const std::string& word, std::uint32_t* id)
    {
        const auto slash = word.find('/');
        const std::string category = slash == std::string::npos ? "Normal" : word.substr(0, slash);
        const std::string phase = slash == std::string::npos ? word : word.substr(slash + 1);
        for (const auto& c : figure.categories)
            if (c.name == category)
                for (const auto& p : c.phases)
                    if (p.name == phase)
                    {
                        *id = p.id;
                        return true;
                    }
        return false;
    };
    struct RowDef
    {
        int line;
        std::int32_t type;
        std::vector<std::uint32_t> variations;
    };
    // Holds phase ids, not row numbers, because the rows are still unsorted and more may follow.
    struct TransitionDef
    {
        int line;
        std::uint32_t from, to;
        std::vector<std::uint32_t> via;
    };
    std::vector<RowDef> rows;
    std::vector<TransitionDef> transitions;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        std::vector<std::string> w;
        if (!Words(line, &w))
            return fail(number, "a quoted value is not closed");
        if (w.empty())
            continue;
        if (w[0] == "row")
        {
            if (w.size() < 3)
                return fail(number, "\"row\" takes a kind of motion and the phases that play it: row walk walk");
            const MotionType* type = nullptr;
            for (const MotionType& t : kMotionTypes)
                if (w[1] == t.name)
                    type = &t;
            if (!type)
                return fail(number,
                            "\"" + w[1] +
                                "\" is no kind of motion (default, walk, walkback, run, sneak, "
                                "sneakback, stepforward, stepbackward, stepleft, stepright, jumpup, jumpforward, "
                                "crawl, pickuplow, pickupmiddle, pickuphigh, turnleft, turnright, combat, other)");
            // A kind with a negative value skips this test and may have any number of rows.
            if (type->value >= 0)
                for (const RowDef& r : rows)
                    if (r.type == type->value)
                        return fail(number, "the kind of motion \"" + w[1] + "\" has a row already (line " +
                                                std::to_string(r.line) + ")");
            if (w.size() - 2 > 20)
                return fail(number, "a row has at most 20 phases");
            RowDef row{number, type->value, {}};
            for (std::size_t i = 2; i < w.size(); ++i)
            {
                std::uint32_t id = 0;
                if (!findPhase(w[i], &id))
                    return fail(number, "the figure has no phase \"" + w[i] + "\"");
                // Searches the finished rows only, so a phase named twice within one row is
                // accepted. That each phase stands in at most one row is what gives rowOf a single
                // answer.
                for (const RowDef& r : rows)
                    if (std::find(r.variations.begin(), r.variations.end(), id) != r.variations.end())
                        return fail(number, "the phase \"" + w[i] + "\" is in a row already (line " +
                                                std::to_string(r.line) + "): a phase plays one kind of motion");
                row.variations.push_back(id);
            }
            rows.push_back(std::move(row));
        }
        else if (w[0] == "from")
        {
            // from <phase> to <phase> via <phase>...
            if (w.size() < 6 || w[2] != "to" || w[4] != "via")
                return fail(number, "a transition reads \"from <phase> to <phase> via <phase>...\"");
            if (w.size() - 5 > 20)
                return fail(number, "a transition plays at most 20 phases");
            TransitionDef t{number, 0, 0, {}};
            for (const auto& [word, id] : {std::pair{w[1], &t.from}, std::pair{w[3], &t.to}})
                if (!findPhase(word, id))
                    return fail(number, "the figure has no phase \"" + word + "\"");
            // These phases need only exist in the figure. Unlike the two ends of the transition,
            // they need not stand in a row.
            for (std::size_t i = 5; i < w.size(); ++i)
            {
                std::uint32_t id = 0;
                if (!findPhase(w[i], &id))
                    return fail(number, "the figure has no phase \"" + w[i] + "\"");
                t.via.push_back(id);
            }
            transitions.push_back(std::move(t));
        }
        else
            return fail(number, "\"" + w[0] + "\" is no statement of a motion table: row or from");
    }
    if (rows.empty())
        return fail(number, "a motion table needs a row");
    // File order: the standard kinds ascending, then the combat rows, then the others.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RowDef& a, const RowDef& b)
                     {
                         // The values 0 to 17 are their own rank, "combat" takes 100 and "other"
                         // 200, so both come behind all standard kinds. The sort is stable, so
                         // several combat rows keep their order from the text.
                         auto rank = [](std::int32_t t) { return t >= 0 ? t : t == -2 ? 100 : 200; };
                         return rank(a.type) < rank(b.type);
                     });
    // Returns a position in the sorted rows, so it may be called only after the sort. -1 means
    // that the phase stands in no row.
    auto rowOf = [&](std::uint32_t id) -> int
    {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (std::find(rows[r].variations.begin(), rows[r].variations.end(), id) != rows[r].variations.end())
                return int(r);
        return -1;
    };
    std::vector<mtxwriter::Row> out(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        out[r].type = rows[r].type;
        out[r].variations = rows[r].variations;
        // Each row gets one cell for every row, itself included, which makes the table square.
        out[r].cells.assign(rows.size(), {});
    }
    for (const TransitionDef& t : transitions)
    {
        const int from = rowOf(t.from), to = rowOf(t.to);
        if (from < 0 || to < 0)
            return fail(t.line, "a transition leads between phases that stand in rows");
        // The row led to comes first, the row left second: a transition from row 0 to row 2 is
        // stored in out[2].cells[0]. A cell serves the whole pair of rows, so a second transition
        // between other phases of the same two rows is refused as well.
        auto& cell = out[std::size_t(to)].cells[std::size_t(from)];
        if (!cell.empty())
            return fail(t.line, "the rows of these phases have a transition already");
        cell = t.via;
    }
    // The names of the figure's phases, Normal's first, then the other categories' in their
    // order: the motion object checks their count against all the phases the figure has.
    std::vector<std::string> names;
    if (normal)
        for (const auto& p : normal->phases)
            names.push_back(p.name);
    // Compares addresses, which works because "normal" points into this same list. With no such
    // category the pointer is null and every category is listed here.
    for (const auto& c : figure.categories)
        if (&c != normal)
            for (const auto& p : c.phases)
                names.push_back(p.name);
    *mtx = mtxwriter::Write(6, names, out);
    return true;
}
} // namespace figuremaker
