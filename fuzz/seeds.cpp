// fuzz_seeds <corpus folder>: writes the seed inputs of the fuzz programs from the project's own
// writers (the fixture writers of tools/ and the demo builder's assets), one folder per program.
// The seeds are kept in the repository; run this again when a writer learns something new.
#include "Parts.h"
#include "SceneArrays.h"

#include <CCompiler.h>
#include <CMemStorage.h>
#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <CSystemValueMap.h>
#include <CollSys.h>
#include <Corpus.h>
#include <DemoAssets.h>
#include <DgivWriter.h>
#include <FakeRts.h>
#include <GrdWriter.h>
#include <GuiWriter.h>
#include <IgpWriter.h>
#include <MtxWriter.h>
#include <OldDBDescription.h>
#include <PackWriter.h>
#include <ScriptLoading.h>
#include <TanmWriter.h>
#include <WaveWriter.h>
#include <plat/Resource.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
// Set once by main before the first seed is written; Put builds every path below it.
std::filesystem::path g_root;
int g_written = 0;

// Writes one seed as <root>/<target>/<name>. The folder is made when needed, and a file of the
// same name is replaced, so a second run refreshes the seeds. A seed whose name is no longer used
// stays on disk until somebody deletes it.
void Put(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++g_written;
}
// Puts the selector byte in front of a file. The fuzz program takes it off again and hands only
// the rest to the reader, so its meaning has to match that program's own use of data[0].
Bytes Prefixed(std::uint8_t first, const Bytes& rest)
{
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// --- TANM ---------------------------------------------------------------------------------------
tanmwriter::Cell QuadCell(std::uint32_t endTime, float lift, char type = '2')
{
    tanmwriter::Cell c;
    c.type = type;
    c.endTime = endTime;
    // Four corners of a square with sides of 2, lying at third coordinate 0. The lift moves the
    // square along the second axis, so two cells with different lifts differ in their positions
    // but share one topology.
    c.positions = {0, lift, 0, 2, lift, 0, 2, lift + 2, 0, 0, lift + 2, 0};
    c.min[0] = -1;
    // 1023 steps of 4/1023 cover 4 units, so on the first axis, starting at -1, the largest packed
    // value stands for 3. The packed seed below relies on this range.
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    // Two triangles, three corners each. The first number of a corner is an index into the four
    // positions above: 0, 1, 2 and 0, 2, 3, which share the diagonal from 0 to 2. The entries 3
    // and 6 are the corner totals after each triangle, so all three lists must change together.
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    // The name has to match a picture the writer adds, as TanmSeeds does with its "skin_body"
    // bitmap.
    c.textureLists = {{{1, 0, 0, "skin_body"}}};
    return c;
}

void TanmSeeds()
{
    // The same content is written for both versions, so the two seeds differ only where the writer
    // treats the versions differently.
    for (std::uint32_t version : {102u, 104u})
    {
        tanmwriter::Writer w(version, 2.0f);
        w.AddCellEvent(tanmwriter::Writer::CellId(0, 0, 1), 5);
        w.BeginContainer('1', "anim");
        w.AddBmp("skin_body", 2, 2, 0xFF0000);
        w.AddTga("skin_face", 2, 2, 0x8000FF00);
        // Every Begin call needs its End, and an End closes the innermost open block. Here the
        // phases "Walk" and "Idle" close themselves, and the last two Ends close "Normal" and then
        // "anim". The texture animation is added after that, outside both containers.
        w.BeginContainer('1', "Normal");
        w.AddCell(QuadCell(1, 0));
        tanmwriter::Lod lod;
        // The level of detail repeats the two triangles of QuadCell, so its entry count of 2 and
        // its six corners agree with each other.
        lod.entryCount = 2;
        lod.topology.entries = {3, 6};
        lod.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
        lod.topology.surfaceStarts = {0};
        lod.switchDistance = 1.0;
        lod.textureListName = "skin_body";
        w.AddLod(lod);
        w.BeginPhase("Walk", 0, 300);
        // The cells of a phase are added in the order of their end times, 100 and then 250, both
        // within the 300 given to the phase.
        w.AddCell(QuadCell(100, 0));
        w.AddCell(QuadCell(250, 1));
        w.End();
        w.BeginPhase("Idle", 0, 0, 1);
        auto shared = QuadCell(40, 0);
        // QuadCell has filled in a topology, but the cleared flag marks this cell as having none
        // of its own, unlike the other cells of this seed.
        shared.hasTopology = false;
        w.AddCell(shared);
        w.End();
        w.End();
        w.End();
        w.AddTexAnim("water", 3, {{"wave1", 1}, {"wave2", 2}});
        Put("tanm", "writer-v" + std::to_string(version) + ".anp", w.Finish());
    }
    // A packed cell in a grouped category.
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "anim");
    w.BeginContainer('a', "Packed");
    // Type '9' takes its points from the packed list, so the plain positions are cleared. The four
    // packed corners keep the order of QuadCell's positions, which is why its triangle indices
    // still fit. At 4/1023 a step the square is 4 units wide here, not 2.
    tanmwriter::Cell packed = QuadCell(10, 0, '9');
    packed.positions.clear();
    packed.packed = {tanmwriter::Writer::Pack(0, 0, 0), tanmwriter::Writer::Pack(1023, 0, 0),
                     tanmwriter::Writer::Pack(1023, 1023, 0), tanmwriter::Writer::Pack(0, 1023, 0)};
    w.AddCell(packed);
    w.End();
    w.End();
    Put("tanm", "writer-packed.anp", w.Finish());
}

// --- .mtx ---------------------------------------------------------------------------------------
void MtxSeeds()
{
    // Four names, and the phase ids below use the high words 0 to 3, one for each name: 0x00020000
    // has the high word 2.
    const std::vector<std::string> names = {"Stand", "Walk", "Run", "Turn"};
    std::vector<mtxwriter::Row> rows(3);
    rows[0].type = 0;
    rows[0].variations = {0x00000000, 0x00010000};
    // One cell for each of the three rows, each holding the phases listed for that pair. An empty
    // cell lists none. Row 0 has nothing towards itself, 0x00020000 towards row 1 and 0x00030000
    // towards row 2.
    rows[0].cells = {{}, {0x00020000}, {0x00030000}};
    rows[1].type = 1;
    rows[1].variations = {0x00010000};
    rows[1].cells = {{0x00030000}, {}, {}};
    // A negative type and no cells at all, beside the two filled rows. The type loop of the mtx
    // fuzz program starts at -2 and so asks for this one too.
    rows[2].type = -2;
    rows[2].variations = {0x00020000};
    for (std::int32_t version : {1, 4, 6})
        Put("mtx", "writer-v" + std::to_string(version) + ".mtx", mtxwriter::Write(version, names, rows));
}

// --- .grd ---------------------------------------------------------------------------------------
void GrdSeeds()
{
    // A grid of 3 by 2 squares of size 1 that starts at -1.5 and -1.0 lies centred on the origin.
    // The grd fuzz program draws its points from -32 to 31.75 around the origin, so some of them
    // can fall inside. The area "Door" names the nodes 0 and 1.
    grdwriter::Graph grid = grdwriter::MakeGrid(3, 2, 1.0f, -1.5f, -1.0f);
    grid.areas.push_back({"Door", {0, 1}});
    Put("grd", "writer-grid.grd", grdwriter::Write(grid));
    // The smallest graph: with a single node, start and goal of a path can only be the same.
    Put("grd", "writer-single.grd", grdwriter::Write(grdwriter::MakeGrid(1, 1, 4.0f)));
}

// --- WAVE and MP3 -------------------------------------------------------------------------------
Bytes Mp3(double seconds)
{
    // LAME is opened at run time, so this program builds and runs without it. An empty result
    // tells WaveSeeds to leave out the MP3 seeds.
    void* lib = dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return {};
    using Init = void* (*)();
    using SetInt = int (*)(void*, int);
    using Params = int (*)(void*);
    using Encode = int (*)(void*, const short*, const short*, int, unsigned char*, int);
    using Flush = int (*)(void*, unsigned char*, int);
    auto init = reinterpret_cast<Init>(dlsym(lib, "lame_init"));
    auto inRate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_in_samplerate"));
    auto channels = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_num_channels"));
    auto mode = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_mode"));
    auto rate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_brate"));
    auto vbrTag = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_bWriteVbrTag"));
    auto params = reinterpret_cast<Params>(dlsym(lib, "lame_init_params"));
    auto encode = reinterpret_cast<Encode>(dlsym(lib, "lame_encode_buffer"));
    auto flush = reinterpret_cast<Flush>(dlsym(lib, "lame_encode_flush"));
    auto close = reinterpret_cast<Params>(dlsym(lib, "lame_close"));
    Bytes out;
    // All ten functions must be found before the first is called; if one is absent the library is
    // closed and the result stays empty.
    if (init && inRate && channels && mode && rate && vbrTag && params && encode && flush && close)
    {
        void* lame = init();
        inRate(lame, 11025);
        channels(lame, 1);
        // Mode 3 is mono in LAME's numbering and goes with the single channel set above.
        mode(lame, 3);
        rate(lame, 8);
        // Without the VBR info frame the data begins with an ordinary audio frame.
        vbrTag(lame, 0);
        if (params(lame) >= 0)
        {
            const std::vector<std::int16_t> pcm = wavwriter::Sine(440, seconds, 11025, 1);
            // LAME's worst case for one call is 1.25 bytes a sample plus 7200; the 16384 on top
            // are spare. For 0.1 seconds at 11025 Hz, about 1102 samples, that makes roughly 25000
            // bytes.
            std::vector<unsigned char> buffer(pcm.size() * 5 / 4 + 7200 + 16384);
            // With one input channel the right-hand samples don't matter, so the same pointer is
            // passed twice. A negative result is an error, otherwise it is the number of bytes
            // written, which may be 0 while LAME still holds samples back.
            int n = encode(lame, pcm.data(), pcm.data(), int(pcm.size()), buffer.data(), int(buffer.size()));
            if (n >= 0)
            {
                out.assign(buffer.begin(), buffer.begin() + n);
                // The flush writes the frames LAME held back to the start of the same buffer, so
                // the bytes of the first call must be copied out before it.
                n = flush(lame, buffer.data(), int(buffer.size()));
                if (n >= 0)
                    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            }
        }
        close(lame);
    }
    dlclose(lib);
    return out;
}

void WaveSeeds()
{
    // The first byte picks the kind (0 2D, 1 3D, 2 stream) and, with its top bit, the ".mp3" name.
    wavwriter::WaveSpec mono;
    mono.samples = wavwriter::Sine(440, 0.02, 22050, 1);
    wavwriter::WaveSpec stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    stereo8.rate = 11025;
    stereo8.samples = wavwriter::Sine(220, 0.02, 11025, 2);
    // Only the stream seed is given these lip values; the two others are written without them.
    wavwriter::LipsyncSpec lips;
    lips.interval = 5;
    lips.values = {0.0f, 0.5f, 1.0f, 0.25f};
    Put("wave", "writer-2d.wav", Prefixed(0, wavwriter::WaveFile(mono)));
    Put("wave", "writer-3d-8bit-stereo.wav", Prefixed(1, wavwriter::WaveFile(stereo8)));
    Put("wave", "writer-stream-lenv.wav", Prefixed(2, wavwriter::WaveFile(mono, &lips)));
    // 0x80 is the name bit with kind 0 and 0x82 the name bit with kind 2, so the same MP3 data is
    // read once as a 2D sound and once as a stream.
    const Bytes mp3 = Mp3(0.1);
    if (!mp3.empty())
    {
        Put("wave", "lame-2d.mp3", Prefixed(0x80, mp3));
        Put("wave", "lame-stream.mp3", Prefixed(0x82, mp3));
    }
    else
        std::fprintf(stderr, "fuzz_seeds: libmp3lame.so.0 is missing: no MP3 seeds\n");
}

// --- BMP and TGA --------------------------------------------------------------------------------
void ImageSeeds()
{
    // The first byte: bit 0 a ".tga" name, bit 1 a bitmap, bit 2 mipmaps or colour key, bit 3
    // loaded twice.
    int kept = 0, bmps = 0, tgas = 0;
    for (const auto& [name, bytes] : demoassets::Generate())
    {
        // The length test comes first because size() - 4 would wrap round for a shorter name and
        // compare would then throw.
        const bool tga = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
        const bool bmp = name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0;
        // Keeps the corpus small: at most two BMP files and one TGA file, none above 20000 bytes.
        // Which ones are taken depends on the order in which the demo assets come.
        if ((!tga && !bmp) || bytes.size() > 20000 || (bmp && bmps >= 2) || (tga && tgas >= 1))
            continue;
        ++(tga ? tgas : bmps);
        const Bytes file(bytes.begin(), bytes.end());
        Put("image", "demo-" + std::to_string(kept++) + (tga ? ".tga" : ".bmp"), Prefixed(tga ? 1 : 0, file));
        // True only straight after the first picture was kept, since kept has just been raised
        // from 0. 2 | 4 | 8 is 14: a bitmap with colour key, loaded twice, and with bit 0 clear
        // the name ends in ".bmp".
        if (kept == 1)
            Put("image", "demo-bitmap-twice.bmp", Prefixed(2 | 4 | 8, file));
    }
}

// --- scene stream -------------------------------------------------------------------------------
class MemoryFile : public CollSys::IBinaryFile
{
public:
    Bytes bytes;
    void Write(const void* data, std::uint32_t count) override
    {
        // Each call appends, so the pieces the scene writes one after another end up as one
        // unbroken stream.
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
};

void SceneSeeds()
{
    struct Case
    {
        int columns, rows, leaf, sections;
    } cases[] = {{3, 2, 4, 1}, {12, 3, 4, 2}};
    for (const Case& c : cases)
    {
        // A strip of 12 squares has 13 points along each edge, and each square gives two
        // triangles. With 2 rows that is 39 vertices and 48 triangles, with 3 rows 52 and 72.
        const int vertexCount = 13 * (c.rows + 1), triangleCount = 2 * 12 * c.rows;
        fuzz::SceneArrays arrays;
        arrays.Make(vertexCount, 12, triangleCount, 12);
        CollSys::CCollScn* scene = NewCollScn(vertexCount, arrays.Vertices(), 12, triangleCount, arrays.Triangles(), 12,
                                              c.sections, nullptr, c.leaf);
        CollScnOpen(scene);
        // The division has to come out even, or the last triangles would belong to no section. 48
        // in one section stay 48; 72 in two give 36 each, triangles 0 to 35 and 36 to 71.
        const int perSection = triangleCount / c.sections;
        for (int s = 0; s < c.sections; ++s)
        {
            // The section is begun with its triangle count, and exactly that many triangles follow
            // before the next one. Opening comes before the first section, and closing before the
            // scene is written out.
            CollScnAddSection(scene, perSection);
            for (int t = s * perSection; t < (s + 1) * perSection; ++t)
                CollScnAddTriangle(scene, t);
        }
        CollScnClose(scene);
        MemoryFile file;
        CollScnWriteToStream(scene, &file);
        DeleteCollScn(scene);
        Put("collscene", "scene-" + std::to_string(triangleCount) + "-s" + std::to_string(c.sections) + ".bin",
            file.bytes);
    }
}
// --- IGP ----------------------------------------------------------------------------------------
void IgpSeeds()
{
    // The version travels inside the sample room, since the writer gets no other argument to tell
    // it which layout to write.
    for (std::uint32_t version : {3u, 5u, 8u})
        Put("igp", "writer-room-v" + std::to_string(version) + ".igp", igp::Write(igp::SampleRoom(version)));
}
// --- error texts ------------------------------------------------------------------------------
std::string ReadSource(const char* relative)
{
    // The path is taken from the source folder fixed at build time, so the program can be started
    // from any folder. A file that can't be opened reads as an empty string.
    std::ifstream in(std::filesystem::path(FUZZ_SOURCE_DIR) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// As the demo builder writes it: UTF-16 with its byte order mark, CR LF line ends.
Bytes Utf16Lines(const std::string& text)
{
    Bytes out{0xFF, 0xFE};
    for (char c : text)
    {
        // Carriage returns of the source are dropped and one is put before each line feed, so both
        // kinds of line end come out as CR LF and none is doubled. "A\n" becomes FF FE 41 00 0D 00
        // 0A 00.
        if (c == '\r')
            continue;
        if (c == '\n')
            out.insert(out.end(), {'\r', 0});
        // Each byte becomes one UTF-16 unit with a zero high byte. This is right for ASCII and
        // Latin-1; a character of several UTF-8 bytes would turn into several characters.
        out.push_back(std::uint8_t(c));
        out.push_back(0);
    }
    return out;
}

void ErrorTextSeeds()
{
    const std::string demo = ReadSource("demo/ErrorMessages.txt");
    Put("errortext", "demo-ErrorMessages.txt", Utf16Lines(demo));
    // Three short lines, the middle one empty.
    Put("errortext", "short.txt", Utf16Lines("Erfolg\n\nFenster\n"));
}

// --- scripts -----------------------------------------------------------------------------------
void ScriptSeeds()
{
    // The first byte: 0 a script file (text or "PCSF"), 1 an embedded block.
    FakeRts rts;
    // The compilers below take their datatype manager from this runtime, so it must outlive them.
    rts.SetAsRuntime();
    CPatternStruct grammar;
    CResourceStorage storage;
    storage.SetContext(0);
    // The same grammar resource as the script fuzz program loads. Without it nothing can be
    // compiled, and no script seeds are written.
    if (FAILED(storage.Open(plat::MakeIntResource(101), 1)))
        return;
    grammar.Load(&storage);
    storage.Close();
    std::vector<std::pair<std::string, std::string>> scripts = {
        {"demo-gloStart", ReadSource("demo/data/Scripts/gloStart.scr")}};
    int n = 0;
    // The number follows the order of the corpus, so a script inserted in the middle renames the
    // seeds of all that come after it.
    for (const CorpusScript& c : Corpus())
        scripts.emplace_back("grammar-" + std::to_string(n++), c.source);
    for (const auto& [name, text] : scripts)
    {
        // The text is stored before it is compiled, so a script the compiler refuses still gives a
        // seed for the refusing path.
        Put("script", name + ".scr", Prefixed(0, Bytes(text.begin(), text.end())));
        CCompiler compiler;
        compiler.SetDatatypeManager(rts.GetDatatypeManager());
        if (!compiler.Compile(text.c_str(), &grammar))
            continue;
        compiler.SetSource(text.c_str());
        const Bytes block = MakeEmbeddedBlock(compiler);
        // A block of four bytes or fewer has nothing behind its head, so there is no program to
        // store.
        if (block.size() <= 4)
            continue;
        // Without its first four bytes the embedded block is the precompiled stream of a script
        // file, hence selector 0. The whole block goes out with selector 1.
        Put("script", name + ".pcs", Prefixed(0, Bytes(block.begin() + 4, block.end())));
        Put("script", name + ".embedded", Prefixed(1, block));
    }
}
// --- directory and compound files --------------------------------------------------------------
Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DirectorySeeds()
{
    // The input: the directory file's length (u32), the directory file, then compound file 1.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
    } cases[] = {
        {"pack-three",
         {{"Ludex\\ErrorMessages.txt", "\xFF\xFEO\0K\0"},
          {"Scripts\\gloStart.scr", "x = 1"},
          {"Data\\Sound\\a.wav", "RIFF"}}},
        {"pack-one-empty", {{"Empty.bin", ""}}},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "fuzz_seeds_pack";
    for (const Case& c : cases)
    {
        // Emptied for each pack, so that no file of the one before can be read back as part of
        // this one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        packwriter::CPackWriter pack;
        for (const auto& [path, data] : c.members)
            pack.Add(path, data);
        std::string error;
        // A pack that can't be written is reported and passed over; the others are still made.
        if (!pack.Write(folder.string() + "/", &error))
        {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            continue;
        }
        const Bytes directory = ReadFile(folder / "1N.df");
        const Bytes compound = ReadFile(folder / packwriter::CompoundFileName(1));
        // The first four bytes are kept free for the length, which is how the fuzz program finds
        // the border between the two files. A directory of 100 bytes and a compound file of 20
        // give a seed of 124.
        Bytes seed(4);
        const std::uint32_t n = std::uint32_t(directory.size());
        std::memcpy(seed.data(), &n, 4);
        seed.insert(seed.end(), directory.begin(), directory.end());
        seed.insert(seed.end(), compound.begin(), compound.end());
        Put("directory", std::string(c.name) + ".bin", seed);
    }
    std::filesystem::remove_all(folder);
}
// --- GUI description and texts ---------------------------------------------------------------
void GuiSeeds()
{
    // The description's length (u32), the description, then the text file.
    const std::string desc = guiwriter::Description(
        {
            {"ObjectGroups", {{"Label", "500"}}},
            {"Panel", {{"type", "container"}, {"rect", "0,0,1024,768"}}},
            {"Hello",
             {{"type", "text"},
              {"container", "Panel"},
              {"rect", "10,20,300,24"},
              {"visible", "0"},
              {"textkey", "HELLO"},
              {"ObjectGroup", "Label"},
              {"textcolor", "255,0,1"},
              {"posz", "3"}}},
            {"Pic", {{"type", "bitmap"}, {"container", "Panel"}, {"rect", "1,2,3,4"}, {"image", "Gui\\pic.bmp"}}},
            {"Ok", {{"type", "BUTTON"}, {"ObjectGroup", "Label"}, {"ObjectID", "7"}, {"textkey", "BYE"}}},
        },
        true);
    // HELLO stands here twice with different texts, so the lookup by key meets a duplicate. The
    // escapes keep the two non-ASCII letters independent of the encoding of this source.
    const Bytes text = guiwriter::TextFile({{"HELLO", u"first"}, {"HELLO", u"Gr\u00fc\u00dfe"}, {"BYE", u"x"}});
    // Join puts a length before each part except the last, which runs to the end of the input.
    Put("gui", "writer-panel.bin", fuzz::Join({Bytes(desc.begin(), desc.end()), text}));
    // The smallest useful pair: one widget with one key, and a text file that holds just this key.
    const std::string lf = guiwriter::Description({{"Only", {{"type", "text"}, {"textkey", "A"}}}}, false);
    Put("gui", "writer-lf.bin", fuzz::Join({Bytes(lf.begin(), lf.end()), guiwriter::TextFile({{"A", u"a"}}, false)}));
}

// --- dialogs -----------------------------------------------------------------------------------
dgivwriter::Node DialogNode(const std::string& name, std::uint32_t id, std::uint32_t type, std::uint32_t timeOut,
                            std::uint32_t successors, std::uint32_t texts)
{
    dgivwriter::Node n;
    n.name = name;
    n.id = id;
    n.type = type;
    n.timeOut = timeOut;
    // These are the numbers of slots a node asks for; its actual links and texts are given
    // separately and go by node id.
    n.successorSlots = successors;
    n.textSlots = texts;
    return n;
}

void DialogSeeds()
{
    // The node graph, the texts and the speaker table, each but the last behind its length.
    dgivwriter::Dialog d;
    d.firstWord = 7;
    d.secondWord = 9;
    dgivwriter::Node hello = DialogNode("Hello", 10, 1, 0, 2, 2);
    hello.random = 1;
    hello.speaker = 1;
    hello.listener = 2;
    hello.camera = 3;
    // Ids 10 to 13. Only Hello and Reply have text slots, and the text file below has lines for
    // just these two.
    d.nodes = {hello, DialogNode("Ev", 11, 5, 0, 1, 0), DialogNode("Pause", 12, 7, 500, 0, 0),
               DialogNode("Reply", 13, 2, 0, 0, 1)};
    // Hello's speaker 1 and listener 2 are ids in this table, and the names lead on through the
    // ini text below: 1 is Anna, and Anna is gloAnna.
    d.speakers = {{1, "Anna"}, {2, "veyra"}};
    // Links go by node id, not by position. Node 10 leads to 11, 13 and 12, three links beside its
    // two successor slots, and 11 leads to 99, an id that no node here has.
    d.links = {{10, 11}, {10, 13}, {10, 12}, {11, 99}};
    const std::string ini = "Anna=gloAnna\r\nveyra=gloVeyra\r\n";
    Put("dialog", "writer-talk.bin",
        fuzz::Join({dgivwriter::WriteDialog(d), dgivwriter::WriteTextFile("(10): Good day\n(13): Hello\n"),
                    Bytes(ini.begin(), ini.end())}));
}
// --- old-format databases ---------------------------------------------------------------------
void OldDatabaseSeeds()
{
    // The first byte 3: an old database file whose check word the fuzz program appends; 1: the
    // whole file as written.
    const std::string description = "guid {8B3C1F00-1111-4222-8333-944455556666}\n"
                                    "object RtsBaseObject SCORoot\n"
                                    "object gloTimer Tickel\n"
                                    "object gloCam Linsor\n"
                                    "children RtsBaseObject gloTimer gloCam\n"
                                    "parent gloTimer RtsBaseObject\n"
                                    "parent gloCam RtsBaseObject\n"
                                    "nextrun gloTimer 0x10\n"
                                    "ints gloTimer Interval 250\n"
                                    "floats gloCam FOV 1.2\n"
                                    "ref gloCam Target gloTimer\n"
                                    "deleted gloGone\n"
                                    "empty gloEmpty\n";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "fuzz_seeds_old";
    std::filesystem::create_directories(folder);
    std::string error;
    // A path without extension; the main file is read back below as "Old.oi".
    const std::string out = (folder / "Old").string();
    if (!OldDBDescription::Write(description, out, &error))
    {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        return;
    }
    Bytes file = ReadFile(out + ".oi");
    // Guards the subtraction below: with fewer than four bytes, size() - 4 would wrap to a huge
    // length.
    if (file.size() < 4)
        return;
    Put("database", "olddbwriter-world.oi", Prefixed(1, file));
    // Cuts off the check word at the end. As the fuzz program works out a new one for selector 3,
    // a changed input can still get past the check to the code behind it.
    file.resize(file.size() - 4);
    Put("database", "olddbwriter-world-unchecked.oi", Prefixed(3, file));
    std::filesystem::remove_all(folder);
}
// --- storages ----------------------------------------------------------------------------------
void StorageSeeds()
{
    // The first byte picks the storage kind (0 registry, 1 local file, 2 data file); the stream is
    // a table of system values as the runtime writes it.
    CSystemValueMap values;
    const GUID a = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID b = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};
    // The size asked for, 4 bytes, has to cover the 32-bit number written through the pointer; the
    // second value fills exactly its 16 bytes. A value that could not be made is left out.
    if (CSystemValue* v = values.Create(a, 1, 4))
        *static_cast<std::uint32_t*>(v->GetDataPtr()) = 1234;
    if (CSystemValue* v = values.Create(b, 3, 16))
        std::memset(v->GetDataPtr(), 0x5A, 16);
    CMemStorage stream;
    if (stream.Open(nullptr, 0) < 0 || !values.Serialize(&stream))
        return;
    // The buffer starts with the number of bytes used, and the stream follows. Only the stream
    // goes into the seed: with 40 bytes used, those are bytes 4 to 43 of the buffer.
    std::uint32_t used = 0;
    std::memcpy(&used, stream.GetBuffer(), 4);
    const Bytes bytes(stream.GetBuffer() + 4, stream.GetBuffer() + 4 + used);
    // The same stream is stored once for each storage kind, so the three seeds differ only in
    // their first byte.
    for (std::uint8_t kind = 0; kind < 3; ++kind)
        Put("storage", "runtime-system-values-" + std::to_string(kind) + ".bin", Prefixed(kind, bytes));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // Must be set before the calls below, because Put would otherwise write relative to the
    // current folder.
    g_root = argv[1];
    TanmSeeds();
    MtxSeeds();
    GrdSeeds();
    WaveSeeds();
    ImageSeeds();
    SceneSeeds();
    IgpSeeds();
    ErrorTextSeeds();
    ScriptSeeds();
    DirectorySeeds();
    GuiSeeds();
    DialogSeeds();
    OldDatabaseSeeds();
    StorageSeeds();
    // Counts the files that were written, so a lower number than usual hints at a skipped group,
    // such as the MP3 seeds on a machine without LAME.
    std::printf("%d seeds written below %s\n", g_written, argv[1]);
    return 0;
}
