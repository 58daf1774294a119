// A fixture with the sound manager open on a memory-rendering device, a recording runtime and
// files in memory; every file must be given back by the end of each test.
#pragma once

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "Tonwart.h"

#include <plat/Audio.h>

#include <gtest/gtest.h>

namespace tonwart_test
{
class OpenSoundManager : public ::testing::Test
{
protected:
    // Files the sound manager may need before it opens.
    virtual void AddFiles() {}

    void SetUp() override
    {
        plat::audio::SetLoopback(true);
        SetIRTS(&m_rts);
        AddFiles();
        ASSERT_EQ(InitSoundManager(nullptr, nullptr, &m_files), S_OK) << GetError();
    }
    void TearDown() override
    {
        CloseSoundManager();
        EXPECT_EQ(m_files.OpenFiles(), 0) << "every file is given back";
        SetIRTS(nullptr);
    }

    static tagFilename Name(const char* name)
    {
        tagFilename f{};
        std::snprintf(f.name, sizeof(f.name), "%s", name);
        return f;
    }

    FakeRTS m_rts;
    MemFileManager m_files;
};
} // namespace tonwart_test
