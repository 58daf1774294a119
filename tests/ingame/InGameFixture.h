// What the tests that play the demo game in the real host share: a screenshot read back from
// its file, a listener that collects the runtime's warnings and failures, OpenAL Soft's wave
// output read back as samples, and a fixture that lays the built demo out as a base folder and
// starts the host on it with a recorded input file and the fixed frame clock.
#pragma once

#include "HostFixture.h"
#include "PlatformServices.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_RezitaCallback.h"
#include "RtsObject.h"

#include <plat/Registry.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ingame
{
struct Rgb
{
    int r, g, b;
};

inline std::string Text(const Rgb& p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Colours of the manor under its lights: the gallery's door is dark red-brown wood, the gallery's
// plaster a light grey.
inline bool DoorWood(const Rgb& p)
{
    return p.r > 40 && p.r > 2 * p.g && p.g > p.b && p.b < 40;
}
inline bool GalleryPlaster(const Rgb& p)
{
    return p.r > 120 && p.g > 115 && p.b > 105 && p.r - p.b < 40;
}

// A 24-bit screenshot, read back from its file; (0, 0) is the top left corner.
class Shot
{
public:
    Shot() = default;
    explicit Shot(const std::string& path) : m_Path(path)
    {
        std::ifstream file(path, std::ios::binary);
        m_Bytes.assign(std::istreambuf_iterator<char>(file), {});
        if (m_Bytes.size() < 54 || m_Bytes.compare(0, 2, "BM") != 0)
            return;
        m_Offset = U32(10);
        m_Width = int(U32(18));
        m_Height = int(U32(22));
        m_Stride = (std::size_t(m_Width) * 3 + 3) & ~std::size_t(3);
        if ((U32(28) & 0xFFFF) != 24 || m_Width <= 0 || m_Height <= 0 ||
            m_Offset + m_Stride * std::size_t(m_Height) > m_Bytes.size())
            m_Width = m_Height = 0;
    }
    const std::string& Path() const { return m_Path; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Outside the picture every pixel is black.
    Rgb At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
            return {0, 0, 0};
        const std::size_t at = m_Offset + std::size_t(m_Height - 1 - y) * m_Stride + std::size_t(x) * 3;
        return {std::uint8_t(m_Bytes[at + 2]), std::uint8_t(m_Bytes[at + 1]), std::uint8_t(m_Bytes[at])};
    }
    // The mean colour of the square of side 2 * half + 1 around (x, y).
    Rgb Mean(int x, int y, int half = 3) const
    {
        long r = 0, g = 0, b = 0, n = 0;
        for (int j = y - half; j <= y + half; ++j)
            for (int i = x - half; i <= x + half; ++i)
            {
                const Rgb p = At(i, j);
                r += p.r, g += p.g, b += p.b, ++n;
            }
        return {int(r / n), int(g / n), int(b / n)};
    }
    // The pixels of the rectangle [x0, x1) x [y0, y1) that pass the test, every second one.
    template <class Test> int Count(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }

private:
    std::uint32_t U32(std::size_t at) const
    {
        std::uint32_t v = 0;
        std::memcpy(&v, m_Bytes.data() + at, 4);
        return v;
    }
    std::string m_Path;
    std::string m_Bytes;
    std::size_t m_Offset = 0, m_Stride = 0;
    int m_Width = 0, m_Height = 0;
};

// Collects the runtime's warnings (level 1) and failures (level 2). A script's compile time
// comes as a note when it first loads and is left out.
class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        if (level >= 1 && !(text && std::strstr(text, "Compile-Time: ")))
            all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    std::string all;
};

// What OpenAL Soft's wave output wrote: interleaved frames as floats -1..1. The header's sizes
// are not needed (the data runs to the end of the file).
struct WaveOutput
{
    int channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> samples;

    WaveOutput() = default;
    explicit WaveOutput(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(file)), {});
        if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
            return;
        int bits = 0, format = 0;
        for (std::size_t pos = 12; pos + 8 <= b.size();)
        {
            const std::uint32_t size = U32(b, pos + 4);
            if (b.compare(pos, 4, "fmt ") == 0 && pos + 24 <= b.size())
            {
                format = U16(b, pos + 8);
                channels = U16(b, pos + 10);
                rate = U32(b, pos + 12);
                bits = U16(b, pos + 22);
                if (format == 0xFFFE && pos + 8 + 26 <= b.size())
                    format = U16(b, pos + 8 + 24); // the sub-format's first word
            }
            else if (b.compare(pos, 4, "data") == 0)
            {
                const std::size_t step = std::size_t(bits / 8);
                for (std::size_t at = pos + 8; step && at + step <= b.size(); at += step)
                {
                    if (format == 3 && bits == 32)
                    {
                        float f;
                        std::memcpy(&f, b.data() + at, 4);
                        samples.push_back(f);
                    }
                    else if (format == 1 && bits == 16)
                        samples.push_back(std::int16_t(U16(b, at)) / 32768.0f);
                    else if (format == 1 && bits == 8)
                        samples.push_back((std::uint8_t(b[at]) - 128) / 128.0f);
                }
                return;
            }
            pos += 8 + std::size_t(size) + (size & 1);
        }
    }
    std::size_t Frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
    // The power of one frequency on one channel over frames [from, from + n) (Goertzel).
    double Power(int channel, double hz, std::size_t from, std::size_t n) const
    {
        if (!rate || !n)
            return 0;
        const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = from; i < from + n && i < Frames(); ++i)
        {
            const double s0 = samples[i * std::size_t(channels) + std::size_t(channel)] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(n * n);
    }

private:
    static std::uint32_t U32(const std::string& b, std::size_t at)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static std::uint16_t U16(const std::string& b, std::size_t at)
    {
        std::uint16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    }
};

// The built demo game as the test's base folder, and the host started on it.
class InGameTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        const char* game = std::getenv("LUDEX_GAME_DIR");
        if (!game || !std::filesystem::exists(std::string(game) + "/Data/TH.od2"))
            GTEST_SKIP() << "the demo game is not built";
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
        CopyGame();
    }
    void TearDown() override
    {
        if (m_host && m_host->Runtime())
            m_host->Runtime()->SetMessageListener(nullptr);
        HostTest::TearDown();
        unsetenv("LUDEX_INPUT_PLAY");
        unsetenv("LUDEX_FRAME_MS");
    }

    // The demo's database, data and base script, its plug-ins and script library as the base
    // folder's; the launcher's defaults in the registry.
    void CopyGame()
    {
        namespace fs = std::filesystem;
        const std::string game = std::getenv("LUDEX_GAME_DIR");
        plat::Registry::DeleteKey(plat::Hive::CurrentUser, CHostSettings::kRegistryKey);
        plat::Registry::Flush();
        for (const char* file : {"Data/TH.od2", "Data/TH.oi2", "Data/1N.df", "Data/1N000001.cf", "BaseScr.pcs"})
            fs::copy_file(game + "/" + file, Base(file), fs::copy_options::overwrite_existing);
        for (const fs::directory_entry& plugin : fs::directory_iterator(game + "/SCOs"))
        {
            const std::string target = Base("SCOs/" + plugin.path().filename().string());
            if (plugin.path().extension() == ".so" && !fs::exists(fs::symlink_status(target)))
                fs::create_symlink(plugin.path(), target);
        }
        Remove("Rezita.so");
        fs::create_symlink(game + "/Rezita.so", Base("Rezita.so"));
    }

    // Starts the demo from the launcher's defaults with the input of the recording file and
    // frames of frameMs of game time.
    CLudex& Start(const std::string& recordingFile, int frameMs = 20)
    {
        setenv("LUDEX_INPUT_PLAY", recordingFile.c_str(), 1);
        setenv("LUDEX_FRAME_MS", std::to_string(frameMs).c_str(), 1);
        CLudex& host = MakeHost();
        UsePlatformWindow(host);
        EXPECT_TRUE(host.StartUp()) << host.ErrorCode();
        if (host.Runtime())
            host.Runtime()->SetMessageListener(&m_messages);
        return host;
    }
    // Frames until the game time has reached ms.
    void RunTo(CLudex& host, DWORD ms)
    {
        for (int guard = 0; host.Runtime() && host.Runtime()->GetTime() < ms && guard < 100000; ++guard)
            host.Tick();
    }
    // The frame as the host's screenshot key (F12) writes it into the base folder.
    std::string Screenshot(CLudex& host)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Screenshot%04d.bmp", m_shots++);
        host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
        return Base(name);
    }

    Handle Object(IRTS* rts, const char* name)
    {
        Handle h;
        rts->GetObjectByName(&h, name);
        return h;
    }
    template <class T> T* Part(IRTS* rts, const char* name, DWORD id)
    {
        void* part = nullptr;
        const Handle h = Object(rts, name);
        if (h.IsNull() || !rts->QueryInterface(h, id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    RtsObject* Sco(IRTS* rts, const char* name)
    {
        auto* part = Part<ISCO_RtsObject>(rts, name, ID_ISCO_RtsObject);
        return part ? static_cast<RtsObject*>(part) : nullptr;
    }
    // Reads an attribute of an object through its class's table.
    bool Get(IRTS* rts, const char* name, const char* attribute, void* value)
    {
        RtsObject* object = Sco(rts, name);
        if (!object)
            return false;
        Attribute row{};
        bool done = false;
        for (DWORD i = 0; !done && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strncmp(row.name, attribute, sizeof(row.name)) == 0)
                done = row.get && row.get(object, value);
        rts->ReleaseInterface(object);
        return done;
    }
    bool Position(IRTS* rts, const char* name, _Point3<float>* at)
    {
        RtsObject* object = Sco(rts, name);
        if (!object)
            return false;
        *at = object->GetPos()->m_Translation;
        rts->ReleaseInterface(object);
        return true;
    }
    // The bytes of a variable of a script object; empty when it has none.
    std::string Variable(IRTS* rts, const char* object, const char* name)
    {
        auto* store = Part<ISCO_RezitaCallback>(rts, object, ID_ISCO_RezitaCallback);
        if (!store)
            return {};
        void* data = nullptr;
        DWORD size = 0;
        std::string bytes;
        if (store->GetVar(name, &data, &size) && data)
            bytes.assign(static_cast<const char*>(data), size);
        store->ReleaseInterface();
        return bytes;
    }
    // An int variable; -1 when the script has not set it.
    int Int(IRTS* rts, const char* object, const char* name)
    {
        const std::string bytes = Variable(rts, object, name);
        int value = -1;
        if (bytes.size() == sizeof value)
            std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    // A text variable up to its terminating zero.
    std::string String(IRTS* rts, const char* object, const char* name)
    {
        const std::string bytes = Variable(rts, object, name);
        return bytes.substr(0, bytes.find('\0'));
    }

    Messages m_messages;
    int m_shots = 0;
};
} // namespace ingame
