// The file manager reads the input as its data folder: a directory file "1N.df" (the input's first
// part, its length in the first four bytes) and the compound file "1N000001.cf" (the rest). Every
// file the directory names (the first 16) is opened through the manager, read whole and closed,
// and the folders are enumerated, as the game's modules do.
#include "CAktenhof.h"
#include "ServerModule.h"
#include "SwapWorker.h"

#include <IMFileEnum.h>
#include <plat/Clock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string g_folder;
plat::ManualClock* g_clock = nullptr;
volatile std::size_t g_sink = 0;

class Enum : public IMFileEnum
{
public:
    std::vector<std::string> names;
    HRESULT QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT EnumMFile(const char* path, const char* name, DWORD, FILETIME, int, int, DWORD, std::uintptr_t) override
    {
        if (name && names.size() < 16)
            names.push_back(std::string(path ? path : "") + name);
        return S_OK;
    }
    HRESULT EnumMFileBegin(std::uintptr_t) override { return S_OK; }
    HRESULT EnumMFileEnd(std::uintptr_t) override { return S_OK; }
};

// The read-ahead worker's steps, taken here in turn instead of on its thread, until its copy of
// the compound file is done.
void Pump(aktenhof::CAktenhof* manager)
{
    aktenhof::CSwapWorker* worker = manager->Worker();
    if (!worker)
        return;
    worker->OnLoadListChanged();
    for (int step = 0; step < 100000 && worker->Copying(); ++step)
        worker->OnPace();
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_clock = new plat::ManualClock(1000);
    g_clock->SetStepPerRead(1000);
    plat::Clock::SetSource(g_clock);
    char folder[] = "/tmp/fuzz_directory.XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_folder = std::string(folder) + "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t split = 0;
    std::memcpy(&split, data, 4);
    const std::size_t directory = std::min<std::size_t>(split, size - 4);
    Write(g_folder + "1N.df", data + 4, directory);
    Write(g_folder + "1N000001.cf", data + 4 + directory, size - 4 - directory);

    auto* manager = new aktenhof::CAktenhof(aktenhof::Server());
    manager->DriveWorkerByHand();
    if (manager->Init(FMOP_NORMAL, g_folder.c_str(), (g_folder + "1N.df").c_str(), g_folder.c_str()) == S_OK)
    {
        Enum found;
        manager->EnumFiles(TRUE, "", &found, 0);
        manager->EnumFiles(FALSE, "Data", &found, 0);
        for (const std::string& name : found.names)
        {
            DWORD compound = 0, disk = 0, length = 0;
            FILETIME time{};
            manager->GetFileInfo(name.c_str(), &compound, &disk, &length, &time);
            IMFile* file = nullptr;
            if (manager->Open(name.c_str(), 0, 0, &file) != S_OK || !file)
                continue;
            Pump(manager);
            DWORD fileLength = 0;
            file->GetLength(&fileLength);
            std::vector<char> bytes(std::min<DWORD>(fileLength, 1 << 20));
            DWORD read = 0;
            if (!bytes.empty())
                file->Read(bytes.data(), DWORD(bytes.size()), &read);
            const char* base = nullptr;
            if (file->GetBaseMemPointer(&base) == S_OK && base && fileLength)
                g_sink = g_sink + std::uint8_t(base[fileLength - 1]);
            manager->Close(&file);
        }
        manager->CollectGarbage(TRUE);
        manager->Uninit();
    }
    manager->Release();
    return 0;
}
