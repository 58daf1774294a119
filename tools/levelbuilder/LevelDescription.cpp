/*
 * Reads a level's text line by line into a LevelDef, checking it as it goes. ParseLevel cuts a
 * line into words and hands them to Parser, which picks a handler by the first word and appends
 * the result to the level. Textures, shaders, rooms and openings are referred to by their index,
 * found by name in maps filled along the way, so a thing must be named above the line that uses
 * it. Surfaces, lights, blocks, meshes and sounds go to the latest room. The first fault throws a
 * Failure and ends the reading; ParseLevel turns it into false and an error text.
 */
#include "LevelDescription.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace levels
{
// The names are also words of the description: SurfaceLine and OpeningLine compare their input
// with them. They are indexed by face number, so their order has to follow the face constants.
const char* FaceName(int face)
{
    static const char* const names[FaceCount] = {"floor", "ceiling", "north", "south", "east", "west"};
    return face >= 0 && face < FaceCount ? names[face] : "?";
}

namespace
{
// Holds the reason alone. ParseLevel adds the file and line when it catches this, so the helpers
// below need not know where the word they check came from.
struct Failure
{
    std::string reason;
};

// Since this does not return, callers go straight on after a check: Find, for one, uses its
// iterator right after testing it.
[[noreturn]] void Fail(const std::string& reason)
{
    throw Failure{reason};
}

// Splits at blanks and tabs, and at '\r' so that files with CRLF line ends read the same. A quoted
// word may hold blanks, and "" gives an empty word that still counts as one. A blank or comment
// line gives an empty list.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        // A '#' starts a comment where a word would begin; inside a word, as in a#b, it is an
        // ordinary character. A word that begins with '#', a colour included, therefore has to
        // stand in quotes.
        if (i >= line.size() || line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"')
        {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                Fail("a quoted word has no closing '\"'");
            word = line.substr(i + 1, end - i - 1);
            // The word ends at its closing quote even when no blank follows: "ab"cd gives the two
            // words ab and cd.
            i = end + 1;
        }
        else
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        words.push_back(word);
    }
    return words;
}

// strtod has to use up the whole word: "12x" stops at the x and fails. The empty word leaves
// nothing over, so it needs its own test. isfinite turns away inf, nan and overflowing input such
// as 1e999, so the range checks elsewhere do not meet a NaN.
double Number(const std::string& word, const char* what)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || !end || *end || !std::isfinite(v))
        Fail(std::string("'") + word + "' is no number (" + what + ")");
    return v;
}

// Looks at the start of the word and its length alone, so that a bare "0x" or "#" is no colour;
// Colour checks the digits.
bool IsColourWord(const std::string& w)
{
    return (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) || (w.size() > 1 && w[0] == '#');
}

// Expects a word that IsColourWord accepted, so the one or two characters of its prefix can be cut
// off unseen. Fewer than six digits are read as a plain hexadecimal number: 0xff becomes 0x0000ff.
std::uint32_t Colour(const std::string& word)
{
    const std::string digits = word[0] == '#' ? word.substr(1) : word.substr(2);
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
    if (digits.empty() || digits.size() > 6 || !end || *end)
        Fail("'" + word + "' is no colour 0xRRGGBB");
    return std::uint32_t(v);
}

double Unit(const std::string& word, const char* what)
{
    const double v = Number(word, what);
    if (v < 0 || v > 1)
        Fail(std::string(what) + " runs from 0 to 1, not " + word);
    return v;
}

// Keeps what has to last from one line to the next: the line number for messages and the name
// maps. The level is the caller's own object, written directly, so it must outlive the parser and
// is left half filled after a fault.
class Parser
{
public:
    Parser(const std::string& file, LevelDef* out) : m_File(file), m_Level(*out) {}

    // Called before the line is split, so that a missing closing quote is reported on its own line
    // and not on the statement before it.
    void SetLine(int number) { m_Line = number; }

    // Needs at least one word. Handlers get the whole list with the verb at w[0], so values start
    // at w[1] and the size is one more than the number of values. A second 'ambient' line replaces
    // the first.
    void Line(int number, const std::vector<std::string>& w)
    {
        m_Line = number;
        const std::string& verb = w[0];
        if (verb == "level")
            LevelLine(w);
        else if (verb == "ambient")
        {
            Count(w, 4, 4);
            m_Level.ambient = {Unit(w[1], "red"), Unit(w[2], "green"), Unit(w[3], "blue")};
        }
        else if (verb == "texture")
            TextureLine(w);
        else if (verb == "shader")
            ShaderLine(w);
        else if (verb == "room")
            RoomLine(w);
        else if (verb == "floor" || verb == "ceiling" || verb == "walls" || verb == "north" || verb == "south" ||
                 verb == "east" || verb == "west")
            SurfaceLine(w);
        else if (verb == "light")
            LightLine(w);
        else if (verb == "block")
            BlockLine(w);
        else if (verb == "mesh")
            MeshLine(w);
        else if (verb == "sound")
        {
            Count(w, 2, 2);
            const double v = Number(w[1], "sound environment");
            // The comparison with floor refuses fractions such as 2.5. A later 'sound' line in the
            // same room replaces the value.
            if (v < 0 || v != std::floor(v))
                Fail("the sound environment is a whole number from 0");
            Room("sound").sound = int(v);
        }
        else if (verb == "doorway" || verb == "window")
            OpeningLine(w);
        else if (verb == "door")
            DoorLine(w);
        else
            Fail("unknown statement '" + verb + "'");
    }

    int CurrentLine() const { return m_Line; }

    // Holds the checks that must wait for the end of the text: the 'level' line may stand
    // anywhere, and a room's surfaces follow its own line. It must run once, after the last line.
    void Finish(int lastLine)
    {
        m_Line = lastLine;
        if (m_Level.object.empty())
            Fail("the description has no 'level' line");
        if (m_Level.rooms.empty())
            Fail("the level has no room");
        for (const RoomDef& r : m_Level.rooms)
        {
            // The fault belongs to the room, so the message points back at its 'room' line instead
            // of the end of the text.
            m_Line = r.line;
            bool any = false;
            // A face set to 'none' has texture -1 and does not count. Textures on blocks or meshes
            // do not help either, as only the six faces are looked at.
            for (const Surface& s : r.faces)
                any = any || s.texture >= 0;
            if (!any)
                Fail("room '" + r.name + "' has no surface with a texture");
        }
    }

private:
    // least and most include the verb, and the message takes it off again: Count(w, 8, 8) on a
    // 'room' line with six values sees 7 words and says "takes 7 values, not 6". Call it before
    // reading w by index, since those reads are unchecked.
    void Count(const std::vector<std::string>& w, std::size_t least, std::size_t most)
    {
        if (w.size() < least || w.size() > most)
            Fail("'" + w[0] + "' takes " +
                 (least == most ? std::to_string(least - 1)
                                : std::to_string(least - 1) + " to " + std::to_string(most - 1)) +
                 " values, not " + std::to_string(w.size() - 1));
    }
    // Works for any definition with file and line fields. Finish reads a room's line back from
    // here.
    template <class T> void Stamp(T& place)
    {
        place.file = m_File;
        place.line = m_Line;
    }
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    // Refusing the empty name also lets LevelLine and Finish take an empty object name to mean
    // that no 'level' line was read.
    static bool NameOk(const std::string& n)
    {
        if (n.empty() || n.size() > 24)
            return false;
        for (char c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return false;
        return true;
    }
    void CheckName(const std::string& n, const char* what)
    {
        if (!NameOk(n))
            Fail(std::string("'") + n + "' is no " + what +
                 " name (letters, digits and '_', at most 24, so that the game's object names stay under 32)");
    }
    // The reference points into the vector of rooms and holds until the next room is added, so use
    // it within one statement and do not store it.
    RoomDef& Room(const std::string& verb)
    {
        if (m_Level.rooms.empty())
            Fail("'" + verb + "' belongs to a room: put it after a 'room' line");
        return m_Level.rooms.back();
    }
    // Gives the index into the vector that belongs to the map. Such an index stays good because
    // the parser appends entries and does not remove or reorder them.
    int Find(const std::map<std::string, int>& names, const std::string& n, const char* what)
    {
        const auto it = names.find(n);
        if (it == names.end())
            Fail(std::string("no ") + what + " '" + n + "' above this line");
        return it->second;
    }
    // The caller must have made sure that three words stand from 'at' on.
    Vec3 Point(const std::vector<std::string>& w, std::size_t at, const char* what)
    {
        return {Number(w[at], what), Number(w[at + 1], what), Number(w[at + 2], what)};
    }

    // Stores nothing until the name and path have passed. The object name doubles as the mark that
    // a 'level' line was seen.
    void LevelLine(const std::vector<std::string>& w)
    {
        if (!m_Level.object.empty())
            Fail("a description holds one 'level' line");
        // Four words, a 'prefix' without its value, are refused here too, so w[4] can be read
        // below whenever there are five.
        if (w.size() != 3 && !(w.size() == 5 && w[3] == "prefix"))
            Fail("'level' takes the object name and the level file's path in the game, then optionally 'prefix' "
                 "and three letters");
        CheckName(w[1], "level");
        const std::string& path = w[2];
        // The length is tested first because size() - 4 would wrap round for a shorter path. Five
        // characters also leave at least one before ".igp".
        if (path.size() < 5 || path.compare(path.size() - 4, 4, ".igp") != 0 || path.size() > 200)
            Fail("the level file's path must end in \".igp\" and be shorter than 200 characters");
        if (path.find("..") != std::string::npos || path[0] == '\\' || path[0] == '/' ||
            path.find(':') != std::string::npos)
            Fail("the level file's path is relative to the game's data and stays inside it");
        m_Level.object = w[1];
        m_Level.gamePath = path;
        if (w.size() == 5)
        {
            if (w[4].size() != 3 || !NameOk(w[4]))
                Fail("a prefix is three letters or digits");
            m_Level.prefix = w[4];
        }
    }

    // Options may come in any order, except that 'paint' takes all the words after it and so has
    // to be the last.
    void TextureLine(const std::vector<std::string>& w)
    {
        if (w.size() < 3)
            Fail("'texture' takes a name and a file, then its options");
        TextureDef t;
        Stamp(t);
        CheckName(w[1], "texture");
        if (m_Textures.count(w[1]))
            Fail("texture '" + w[1] + "' is named twice");
        t.name = w[1];
        t.path = w[2];
        for (char c : t.path)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
                Fail("a texture file is a plain file name beside the level file (letters, digits, '_', '-', '.')");
        // The ending decides more than the format: the alpha options below need a TGA and 'paint'
        // refuses one, so a painted texture has no alpha.
        const bool tga = t.path.size() > 4 && t.path.compare(t.path.size() - 4, 4, ".tga") == 0;
        if (!tga && !(t.path.size() > 4 && t.path.compare(t.path.size() - 4, 4, ".bmp") == 0))
            Fail("a texture file ends in \".bmp\" or \".tga\" (lower case: the game tells TGA files by it)");
        std::size_t i = 3;
        while (i < w.size())
        {
            // i has already moved past the option, so "i < w.size()" asks whether a value follows.
            // An option that lacks its value falls through to the last branch and is reported as
            // unknown.
            const std::string& o = w[i++];
            if (o == "material" && i < w.size())
            {
                CheckName(w[i], "material");
                t.material = w[i++];
            }
            else if (o == "clamp" && i < w.size())
            {
                const std::string& axes = w[i++];
                if (axes != "u" && axes != "v" && axes != "uv")
                    Fail("'clamp' takes u, v or uv");
                // Each axis is clamped unless the other was named alone: "u" gives U only, "v"
                // gives V only and "uv" gives both.
                t.clampU = axes != "v";
                t.clampV = axes != "u";
            }
            else if (o == "point")
                t.filter = false;
            else if (o == "alpha" || o == "alpha1")
            {
                if (!tga)
                    Fail("only TGA textures keep an alpha channel");
                t.alpha = true;
                // 'alpha1' sets both flags. When both options are given the later one decides,
                // since 'alpha' clears this flag again.
                t.oneBitAlpha = o == "alpha1";
            }
            else if (o == "paint")
            {
                if (tga)
                    Fail("painted textures are written as BMP files");
                // i stands at the width here, so width, height and pattern are w[i] to w[i + 2].
                if (w.size() < i + 3)
                    Fail("'paint' takes the width, the height, the pattern and its sizes and colours");
                const double width = Number(w[i], "width"), height = Number(w[i + 1], "height");
                // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 &
                // 47 is 32. The range test comes first, so the casts to long see small whole
                // numbers.
                auto side = [](double s)
                { return s >= 1 && s <= 1024 && s == std::floor(s) && (long(s) & (long(s) - 1)) == 0; };
                if (!side(width) || !side(height))
                    Fail("a texture's sides are powers of two from 1 to 1024");
                t.painted = true;
                t.width = int(width), t.height = int(height);
                t.pattern = w[i + 2];
                // Colours and sizes go to separate lists, each in its written order, so "8
                // 0xff0000 4" gives the sizes 8, 4 and one colour. The colour test has to come
                // first, because Number would read 0x20 as 32.
                for (i += 3; i < w.size(); ++i)
                    if (IsColourWord(w[i]))
                        t.colours.push_back(Colour(w[i]));
                    else
                        t.sizes.push_back(Number(w[i], "pattern size"));
            }
            else
                Fail("unknown texture option '" + o + "' (material, clamp, point, alpha, alpha1, paint)");
        }
        // The size before push_back is the index the new entry will get. With the two lines
        // swapped the name would point one past it. The other maps are filled the same way.
        m_Textures[t.name] = int(m_Level.textures.size());
        m_Level.textures.push_back(t);
    }

    // A shader may have no wave at all or several, which are kept in their written order.
    void ShaderLine(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            Fail("'shader' takes a name");
        ShaderDef s;
        Stamp(s);
        CheckName(w[1], "shader");
        if (m_Shaders.count(w[1]))
            Fail("shader '" + w[1] + "' is named twice");
        s.name = w[1];
        // A name added to either map also belongs in the error text below that lists the accepted
        // words.
        static const std::map<std::string, std::uint32_t> kinds = {
            {"scrollu", 1}, {"scrollv", 2}, {"scaleu", 3}, {"scalev", 4}, {"rotate", 5}, {"shearu", 6}, {"shearv", 7}};
        static const std::map<std::string, std::uint32_t> types = {{"constant", 0}, {"ramp", 1},     {"triangle", 2},
                                                                   {"cosine", 3},   {"twosteps", 4}, {"threesteps", 5},
                                                                   {"foursteps", 6}};
        std::size_t i = 2;
        while (i < w.size())
        {
            // A wave takes seven words, 'wave' included. With one wave starting at i = 2 the line
            // needs 9 words, and 2 + 7 > 9 is false; one word fewer gives 9 > 8 and fails.
            if (w[i] != "wave" || i + 7 > w.size())
                Fail("a shader's waves are 'wave <kind> <waveform> <period> <phase> <amplitude> <offset>'");
            TexCoordWave v;
            const auto kind = kinds.find(w[i + 1]);
            if (kind == kinds.end())
                Fail("unknown wave kind '" + w[i + 1] + "' (scrollu, scrollv, scaleu, scalev, rotate, shearu, shearv)");
            const auto type = types.find(w[i + 2]);
            if (type == types.end())
                Fail("unknown waveform '" + w[i + 2] +
                     "' (constant, ramp, triangle, cosine, twosteps, threesteps, foursteps)");
            v.kind = kind->second;
            v.type = type->second;
            v.period = Number(w[i + 3], "period");
            if (v.period <= 0)
                Fail("a wave's period is longer than 0 seconds");
            v.phase = Number(w[i + 4], "phase");
            v.amplitude = Number(w[i + 5], "amplitude");
            v.offset = Number(w[i + 6], "offset");
            s.waves.push_back(v);
            i += 7;
        }
        m_Shaders[s.name] = int(m_Level.shaders.size());
        m_Level.shaders.push_back(s);
    }

    // Rooms are axis-aligned boxes given by their lowest and highest corners. The corners are not
    // swapped into order, and a room without extent on some axis is refused.
    void RoomLine(const std::vector<std::string>& w)
    {
        Count(w, 8, 8);
        RoomDef r;
        Stamp(r);
        CheckName(w[1], "room");
        if (m_Rooms.count(w[1]))
            Fail("room '" + w[1] + "' is named twice");
        r.name = w[1];
        r.min = Point(w, 2, "corner");
        r.max = Point(w, 5, "corner");
        for (int k = 0; k < 3; ++k)
            if (!(r.max[k] > r.min[k]))
                Fail("a room's second corner lies above the first on every axis");
        // Two boxes overlap when their ranges do on all three axes. The comparisons are strict, so
        // rooms that share a wall pass: for x from 0 to 10 and from 10 to 20, 10 < 10 is false.
        // Doorways depend on such touching rooms.
        for (const RoomDef& other : m_Level.rooms)
        {
            bool overlap = true;
            for (int k = 0; k < 3; ++k)
                overlap = overlap && r.min[k] < other.max[k] && other.min[k] < r.max[k];
            if (overlap)
                Fail("room '" + r.name + "' overlaps room '" + other.name + "'");
        }
        m_Rooms[r.name] = int(m_Level.rooms.size());
        m_Level.rooms.push_back(r);
    }

    // Reads the options from word i on for faces and blocks. With shaders false, 'shader' is an
    // unknown option and the message leaves it out.
    void SurfaceOptions(const std::vector<std::string>& w, std::size_t i, Surface* s, bool shaders)
    {
        while (i < w.size())
        {
            const std::string& o = w[i++];
            if (o == "tile" && i < w.size())
            {
                s->tile = Number(w[i++], "tile");
                if (s->tile <= 0)
                    Fail("a tile is longer than 0");
            }
            else if (o == "shader" && i < w.size() && shaders)
                s->shader = Find(m_Shaders, w[i++], "shader");
            else
                Fail(std::string("unknown option '") + o + "'" + (shaders ? " (tile, shader)" : " (tile)"));
        }
    }

    // Replaces the whole surface of a face, tile and shader included, so the order of lines
    // counts: 'walls' and then 'north' gives the north wall its own texture, while the other way
    // round 'walls' overwrites it.
    void SurfaceLine(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            Fail("'" + w[0] + "' takes a texture (or none), then 'tile' and 'shader'");
        RoomDef& r = Room(w[0]);
        Surface s;
        s.set = true;
        // 'none' is tested before the lookup, so a texture of that name cannot be chosen for a
        // face.
        s.texture = w[1] == "none" ? -1 : Find(m_Textures, w[1], "texture");
        SurfaceOptions(w, 2, &s, true);
        auto apply = [&](int face) { r.faces[face] = s; };
        if (w[0] == "walls")
            for (int f : {North, South, East, West})
                apply(f);
        else
            for (int f = 0; f < FaceCount; ++f)
                if (w[0] == FaceName(f))
                    apply(f);
    }

    void LightLine(const std::vector<std::string>& w)
    {
        Count(w, 8, 9);
        RoomDef& r = Room("light");
        LightDef l;
        Stamp(l);
        l.position = Point(w, 1, "position");
        l.colour = {Unit(w[4], "red"), Unit(w[5], "green"), Unit(w[6], "blue")};
        l.radius = Number(w[7], "radius");
        if (l.radius <= 0)
            Fail("a light's radius is longer than 0");
        if (w.size() == 9)
        {
            if (w[8] != "dynamic")
                Fail("unknown light option '" + w[8] + "' (dynamic)");
            l.dynamic = true;
        }
        // The bounds are inclusive: a light may stand exactly on a wall, the floor or the ceiling.
        for (int k = 0; k < 3; ++k)
            if (l.position[k] < r.min[k] || l.position[k] > r.max[k])
                Fail("the light stands outside room '" + r.name + "'");
        r.lights.push_back(l);
    }

    // The eight words checked first cover the verb, two corners and the texture. The tile length
    // is the one option, as SurfaceOptions is called without shaders.
    void BlockLine(const std::vector<std::string>& w)
    {
        if (w.size() < 8)
            Fail("'block' takes two corners and a texture, then 'tile'");
        RoomDef& r = Room("block");
        BlockDef b;
        Stamp(b);
        b.min = Point(w, 1, "corner");
        b.max = Point(w, 4, "corner");
        for (int k = 0; k < 3; ++k)
        {
            if (!(b.max[k] > b.min[k]))
                Fail("a block's second corner lies above the first on every axis");
            // A block may lie flush with the room's sides; it fails once it reaches beyond them.
            if (b.min[k] < r.min[k] || b.max[k] > r.max[k])
                Fail("the block does not fit inside room '" + r.name + "'");
        }
        b.surface.set = true;
        b.surface.texture = Find(m_Textures, w[7], "texture");
        SurfaceOptions(w, 8, &b.surface, false);
        r.blocks.push_back(b);
    }

    // Records the path and placement without opening the OBJ file. Unlike a block, a mesh may have
    // a shader, and its options come in any order.
    void MeshLine(const std::vector<std::string>& w)
    {
        if (w.size() < 3)
            Fail("'mesh' takes an OBJ file and a texture, then 'tile', 'at' and 'scale'");
        RoomDef& r = Room("mesh");
        MeshDef m;
        Stamp(m);
        m.path = w[1];
        if (m.path.size() < 5 || m.path.compare(m.path.size() - 4, 4, ".obj") != 0 ||
            m.path.find("..") != std::string::npos || m.path[0] == '/' || m.path[0] == '\\')
            Fail("a mesh is an OBJ file (\".obj\") beside the description");
        m.surface.set = true;
        m.surface.texture = Find(m_Textures, w[2], "texture");
        std::size_t i = 3;
        while (i < w.size())
        {
            const std::string& o = w[i++];
            if (o == "tile" && i < w.size())
            {
                m.surface.tile = Number(w[i++], "tile");
                if (m.surface.tile <= 0)
                    Fail("a tile is longer than 0");
            }
            else if (o == "shader" && i < w.size())
                m.surface.shader = Find(m_Shaders, w[i++], "shader");
            else if (o == "at" && i + 3 <= w.size())
            {
                // The test above makes sure that all three coordinates are there before Point
                // reads them.
                m.offset = Point(w, i, "position");
                i += 3;
            }
            else if (o == "scale" && i < w.size())
            {
                m.scale = Number(w[i++], "scale");
                if (m.scale <= 0)
                    Fail("a mesh's scale is larger than 0");
            }
            else
                Fail("unknown mesh option '" + o + "' (tile, shader, at, scale)");
        }
        r.meshes.push_back(m);
    }

    // Windows and doorways share one name map and one list. A window names a room and a wall, a
    // doorway two rooms whose common wall is worked out here. The face is the one seen from the
    // first room named.
    void OpeningLine(const std::vector<std::string>& w)
    {
        const bool window = w[0] == "window";
        Count(w, 8, 8);
        OpeningDef o;
        Stamp(o);
        CheckName(w[1], window ? "window" : "doorway");
        if (m_Openings.count(w[1]))
            Fail("an opening named '" + w[1] + "' is already there");
        o.name = w[1];
        o.window = window;
        o.room = Find(m_Rooms, w[2], "room");
        const RoomDef& a = m_Level.rooms[o.room];
        if (window)
        {
            // -1 stands for no match, so 'floor' and 'ceiling', which the loop does not try, are
            // refused like an unknown word.
            o.face = -1;
            for (int f : {North, South, East, West})
                if (w[3] == FaceName(f))
                    o.face = f;
            if (o.face < 0)
                Fail("a window is in the north, south, east or west wall");
        }
        else
        {
            o.other = Find(m_Rooms, w[3], "room");
            if (o.other == o.room)
                Fail("a doorway joins two different rooms");
            const RoomDef& b = m_Level.rooms[o.other];
            o.face = -1;
            // Touching walls are found by exact equality, so both rooms must give the same number:
            // a's top y of 10 and b's bottom y of 10 make it a's north wall. Rooms that match on
            // one plane but lie apart along it get through here and fail the fit test below, since
            // the opening must lie in both.
            if (a.max[1] == b.min[1])
                o.face = North;
            else if (a.min[1] == b.max[1])
                o.face = South;
            else if (a.max[0] == b.min[0])
                o.face = East;
            else if (a.min[0] == b.max[0])
                o.face = West;
            if (o.face < 0)
                Fail("rooms '" + a.name + "' and '" + b.name + "' share no wall");
        }
        o.a0 = Number(w[4], "start along the wall");
        o.z0 = Number(w[5], "bottom");
        o.a1 = Number(w[6], "end along the wall");
        o.z1 = Number(w[7], "top");
        if (!(o.a1 > o.a0) || !(o.z1 > o.z0))
            Fail("an opening's end lies beyond its start and its top above its bottom");
        // North and south walls run along x, east and west walls along y. a0 and a1 are level
        // coordinates on that axis, not distances from the room's corner: in a north wall from x =
        // 10 to 20 an opening may run from 12 to 14, but not from 2 to 4.
        const int axis = (o.face == North || o.face == South) ? 0 : 1;
        auto inside = [&](const RoomDef& r)
        { return o.a0 >= r.min[axis] && o.a1 <= r.max[axis] && o.z0 >= r.min[2] && o.z1 <= r.max[2]; };
        if (!inside(a) || (o.other >= 0 && !inside(m_Level.rooms[o.other])))
            Fail("the opening does not fit inside the wall" + std::string(o.other >= 0 ? " both rooms share" : ""));
        for (const OpeningDef& p : m_Level.openings)
        {
            // A doorway from A to B and one from B to A lie in the same wall although their rooms
            // and faces differ, so the pair of rooms is compared both ways round as well.
            const bool sameWall = (p.room == o.room && p.face == o.face) ||
                                  (o.other >= 0 && p.room == o.other && p.other == o.room) ||
                                  (p.other >= 0 && p.other == o.room && p.room == o.other);
            // Strict comparisons let openings touch: spans 0 to 2 and 2 to 4 do not overlap.
            if (sameWall && o.a0 < p.a1 && p.a0 < o.a1 && o.z0 < p.z1 && p.z0 < o.z1)
                Fail("the opening overlaps '" + p.name + "'");
        }
        m_Openings[o.name] = int(m_Level.openings.size());
        m_Level.openings.push_back(o);
    }

    // The doorway must have been described above. Door names are looked up in the list of doors
    // itself, since no other statement refers to a door and so none needs a map.
    void DoorLine(const std::vector<std::string>& w)
    {
        if (w.size() < 4)
            Fail("'door' takes a name, its doorway and a texture, then its options");
        DoorDef d;
        Stamp(d);
        CheckName(w[1], "door");
        for (const DoorDef& other : m_Level.doors)
            if (other.name == w[1])
                Fail("door '" + w[1] + "' is named twice");
        d.name = w[1];
        d.opening = Find(m_Openings, w[2], "doorway");
        if (m_Level.openings[d.opening].window)
            Fail("a door hangs in a doorway, not in a window");
        // One door per doorway, compared by the opening's index and not its name.
        for (const DoorDef& other : m_Level.doors)
            if (other.opening == d.opening)
                Fail("doorway '" + w[2] + "' has a door already");
        d.texture = Find(m_Textures, w[3], "texture");
        std::size_t i = 4;
        while (i < w.size())
        {
            const std::string& o = w[i++];
            // Taken after i has passed the option, so it is true when a further word can serve as
            // its value. 'ease' stands alone and does not ask for one.
            const bool value = i < w.size();
            if (o == "hinge" && value)
            {
                if (w[i] != "min" && w[i] != "max")
                    Fail("'hinge' takes min or max (the end of the doorway the door turns about)");
                d.hingeAtMax = w[i++] == "max";
            }
            else if (o == "angle" && value)
                d.angle = Number(w[i++], "angle");
            else if (o == "time" && value)
            {
                d.time = Number(w[i++], "time");
                if (d.time < 0)
                    Fail("a door's time is not negative");
            }
            else if (o == "thickness" && value)
            {
                d.thickness = Number(w[i++], "thickness");
                if (d.thickness <= 0)
                    Fail("a door is thicker than 0");
            }
            else if (o == "tile" && value)
            {
                d.tile = Number(w[i++], "tile");
                if (d.tile <= 0)
                    Fail("a tile is longer than 0");
            }
            else if (o == "ease")
                d.ease = true;
            else
                Fail("unknown door option '" + o + "' (hinge, angle, time, ease, thickness, tile)");
        }
        m_Level.doors.push_back(d);
    }

    std::string m_File;
    LevelDef& m_Level;
    int m_Line = 0;
    // Name to index in the vector of the same kind in m_Level. The four are separate, so a room
    // and a texture may share a name, but a window and a doorway may not.
    std::map<std::string, int> m_Textures, m_Shaders, m_Rooms, m_Openings;
};
} // namespace

// Clears *out first, so nothing of an earlier level remains. On false, *out holds what was read
// before the fault and should not be used; *error is written in that case alone.
bool ParseLevel(const std::string& text, const std::string& file, LevelDef* out, std::string* error)
{
    *out = LevelDef{};
    Parser parser(file, out);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Only a Failure is turned into an error text; other exceptions, such as running out of
    // memory, pass on to the caller.
    try
    {
        while (std::getline(in, line))
        {
            ++number;
            parser.SetLine(number);
            const std::vector<std::string> words = Words(line);
            // Parser::Line reads w[0] unchecked, so blank and comment lines must be held back
            // here; they still count in the line number.
            if (!words.empty())
                parser.Line(number, words);
        }
        parser.Finish(number);
    }
    catch (const Failure& f)
    {
        // A fault of the whole description names the line of the statement it concerns.
        *error = file + ":" + std::to_string(parser.CurrentLine() ? parser.CurrentLine() : number) + ": " + f.reason;
        return false;
    }
    return true;
}
} // namespace levels
