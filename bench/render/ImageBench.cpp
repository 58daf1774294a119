// Texture-upload work on a 2048 x 2048 picture: decoding TGA and BMP file images, converting to
// 16 bits and reducing to the mip chain. Bytes processed are the source pixels' bytes.
#include "PixelwerkCore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::uint32_t kSide = 2048;

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

void FillPixels(std::uint8_t* p, std::size_t bytes)
{
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < bytes; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        p[i] = std::uint8_t(seed >> 16);
    }
}

// A top-down 32-bit TGA with eight alpha bits.
const std::vector<std::uint8_t>& TgaFile()
{
    static const std::vector<std::uint8_t> file = []
    {
        std::vector<std::uint8_t> b(18 + std::size_t(kSide) * kSide * 4, 0);
        b[2] = 2;
        Put16(b, 12, kSide);
        Put16(b, 14, kSide);
        b[16] = 32;
        b[17] = 0x28;
        FillPixels(b.data() + 18, b.size() - 18);
        return b;
    }();
    return file;
}

// A bottom-up BMP of the given depth; 8 bits with a full palette.
std::vector<std::uint8_t> BmpFile(std::uint32_t bits)
{
    const std::uint32_t palette = bits == 8 ? 1024 : 0;
    const std::uint32_t pitch = (kSide * bits / 8 + 3) / 4 * 4;
    std::vector<std::uint8_t> b(54 + palette + std::size_t(pitch) * kSide, 0);
    Put16(b, 0, 0x4D42);
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, 54 + palette);
    Put32(b, 14, 40);
    Put32(b, 18, kSide);
    Put32(b, 22, kSide);
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    FillPixels(b.data() + 54, b.size() - 54);
    if (bits == 8)
    {
        // One colour short of the full palette, so that decoding checks every index.
        Put32(b, 46, 255);
        for (std::size_t i = 54 + palette; i < b.size(); ++i)
            b[i] %= 255;
    }
    return b;
}

const std::vector<std::uint8_t>& Bmp24()
{
    static const auto f = BmpFile(24);
    return f;
}
const std::vector<std::uint8_t>& Bmp8()
{
    static const auto f = BmpFile(8);
    return f;
}

struct CTarget
{
    std::vector<std::uint8_t> pixels;
    CREImage image;
    CTarget(std::int32_t code, std::uint32_t side)
    {
        image.format.SetCode(code);
        image.uiWidth = image.uiHeight = side;
        image.iPitch = std::int32_t(side * image.format.bytesPerPixel);
        pixels.assign(std::size_t(image.iPitch) * side, 0);
        image.pPixels = pixels.data();
    }
};

CREImage Decode(const std::vector<std::uint8_t>& file, bool tga)
{
    CREImage image;
    const bool ok =
        tga ? pw::DecodeTGA(file.data(), file.size(), image) : pw::DecodeBMP(file.data(), file.size(), image);
    if (!ok)
        std::abort();
    return image;
}

void Blit(const CREImage& source, CTarget& target)
{
    const tagRERect all = {0, 0, std::int32_t(source.uiWidth), std::int32_t(source.uiHeight)};
    benchmark::DoNotOptimize(pw::BlitImage(source, all, target.image, tagREPoint{0, 0}));
    benchmark::ClobberMemory();
}

void BM_DecodeTga(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(TgaFile(), true));
}
BENCHMARK(BM_DecodeTga);

// An 8-bit file's decode checks every index against its palette.
void BM_DecodeBmp8(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(Bmp8(), false));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DecodeBmp8);

// Decode and convert a whole file: range 0 picks the file (0 TGA 32-bit, 1 BMP 24-bit, 2 BMP 8-bit
// palettised), range 1 the target layout. A8B8G8R8 has no fast path and goes through the masks.
void BM_DecodeAndConvert(benchmark::State& state)
{
    const std::vector<std::uint8_t>* files[3] = {&TgaFile(), &Bmp24(), &Bmp8()};
    const std::int64_t sourceBytes[3] = {4, 3, 1};
    const std::int64_t kind = state.range(0);
    CTarget target(std::int32_t(state.range(1)), kSide);
    for (auto _ : state)
        Blit(Decode(*files[kind], kind == 0), target);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * sourceBytes[kind]);
}
BENCHMARK(BM_DecodeAndConvert)
    ->ArgNames({"file", "layout"})
    ->Args({0, PF_A8R8G8B8})
    ->Args({0, PF_R5G6B5})
    ->Args({0, PF_A4R4G4B4})
    ->Args({0, PF_A1R5G5B5})
    ->Args({1, PF_A8R8G8B8})
    ->Args({1, PF_R5G6B5})
    ->Args({1, PF_A8B8G8R8})
    ->Args({2, PF_R5G6B5})
    ->Unit(benchmark::kMillisecond);

// The whole mip chain of the decoded TGA in 16 bits: each level is reduced in A8R8G8B8 from the
// level above and converted to R5G6B5.
void BM_TgaMipChain16Bit(benchmark::State& state)
{
    // Reserved, so that the views never point into a moved-from buffer.
    std::vector<CTarget> work, levels;
    work.reserve(12);
    levels.reserve(12);
    for (std::uint32_t side = kSide / 2; side >= 1; side /= 2)
    {
        work.emplace_back(PF_A8R8G8B8, side);
        levels.emplace_back(PF_R5G6B5, side);
    }
    CTarget top(PF_A8R8G8B8, kSide);
    Blit(Decode(TgaFile(), true), top);
    for (auto _ : state)
    {
        const CREImage* above = &top.image;
        for (std::size_t i = 0; i < work.size(); ++i)
        {
            benchmark::DoNotOptimize(pw::ReduceImage(*above, work[i].image));
            Blit(work[i].image, levels[i]);
            above = &work[i].image;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_TgaMipChain16Bit)->Unit(benchmark::kMillisecond);

// One reduction of the full picture to the next level, in its own layout.
void BM_ReduceHalf(benchmark::State& state)
{
    CTarget top(PF_A8R8G8B8, kSide), half(PF_A8R8G8B8, kSide / 2);
    Blit(Decode(TgaFile(), true), top);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pw::ReduceImage(top.image, half.image));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ReduceHalf)->Unit(benchmark::kMillisecond);

// The same files through ImageMagick's convert, as a reference: decoding alone, and decoding with
// one halving. Each run starts the program, so its start-up is part of the figure.
bool HaveImageMagick()
{
    std::FILE* p = popen("convert -version 2>/dev/null", "r");
    if (!p)
        return false;
    char line[256] = {};
    const bool real = std::fgets(line, sizeof(line), p) && std::strstr(line, "ImageMagick");
    pclose(p);
    return real;
}

std::string WriteTemp(const std::vector<std::uint8_t>& bytes, const char* name)
{
    static std::string folder = []
    {
        char pattern[] = "/tmp/render_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = folder + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_ImageMagickConvert(benchmark::State& state, std::string command)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("convert failed");
}

void RegisterImageMagickReference()
{
    if (!HaveImageMagick())
        return;
    const std::string tga = WriteTemp(TgaFile(), "picture.tga");
    const std::string bmp = WriteTemp(Bmp24(), "picture.bmp");
    for (const auto& [label, file] : {std::pair{"tga", tga}, std::pair{"bmp24", bmp}})
    {
        benchmark::RegisterBenchmark((std::string("ImageMagick/decode/") + label).c_str(), BM_ImageMagickConvert,
                                     "convert '" + file + "' null:")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("ImageMagick/decode_halve/") + label).c_str(), BM_ImageMagickConvert,
                                     "convert '" + file + "' -scale 50% null:")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}
} // namespace

int main(int argc, char** argv)
{
    RegisterImageMagickReference();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
