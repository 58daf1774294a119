// The speakers' part of a conversation: who speaks, looking at each other, holding the speakers
// still, and the speech with its lip sync.
#include "DialogManager.h"
#include "Guarded.h"

#include <IRTS.h>
#include <ISCO_Motion.h>
#include <RtsMessage.h>
#include <RtsObject.h>
#include <Tonwart.h>

#include <cstdio>
#include <cstring>

namespace
{
// Gives null for a null handle or a failed query. Otherwise the caller holds the interface and
// must call ReleaseInterface on it when done. The cast from void* is unchecked, so id has to be
// the id that belongs to T.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}
} // namespace

// Pairs with FreeSpeakers: both pass m_hSelf as the master, so a speaker is let go under the same
// handle that took it.
void CDialogManager::LockSpeakers()
{
    for (int i = 0; i < m_iSpeakerCount; ++i)
        m_pSpeakers[i].InitMasterSlave(m_hSelf);
}

void CDialogManager::FreeSpeakers()
{
    // Read once before the loop, so the speakers are all freed with the same answer. Without a
    // flag to read, the answer is false.
    const bool stopLooking = m_pDoLookAt ? m_pDoLookAt->Get() : false;
    for (int i = 0; i < m_iSpeakerCount; ++i)
        m_pSpeakers[i].FreeMasterSlave(m_hSelf, stopLooking);
}

// Searches in list order, so the first entry wins if an id occurs twice. An unknown id gives a
// null handle, which Query turns down, so LookAt and PlaySound do nothing for it.
Handle CDialogManager::GetSpeakerHandle(int id) const
{
    for (int i = 0; i < m_iSpeakerCount; ++i)
        if (m_pSpeakers[i].m_iId == id)
            return m_pSpeakers[i].m_hObject;
    return Handle();
}

const char* CDialogManager::GetSpeakerObjectName(int id) const
{
    for (int i = 0; i < m_iSpeakerCount; ++i)
        if (m_pSpeakers[i].m_iId == id)
            return m_pSpeakers[i].m_szObjectName;
    return nullptr;
}

void CDialogManager::LookAt(Handle a, Handle b)
{
    Guarded("Palaver", "CDialogManager::LookAt",
            [&]
            {
                // A missing flag counts as looking switched on here; only a flag that is present
                // and false stops the turn.
                if (m_pDoLookAt && !m_pDoLookAt->Get())
                    return;
                if (auto* motion = Query<ISCO_Motion>(a, ID_ISCO_Motion))
                {
                    motion->LookAt(b.ToSCO());
                    motion->ReleaseInterface();
                }
                // The two directions are independent: if a has no motion interface, b is still
                // turned towards a.
                if (auto* motion = Query<ISCO_Motion>(b, ID_ISCO_Motion))
                {
                    motion->LookAt(a.ToSCO());
                    motion->ReleaseInterface();
                }
            });
}

// Builds path, separator, node name and ".wav". With node "N1", an empty path gives "N1.wav" and
// "wav" gives "wav\N1.wav". The path "wav\" gives the same name, unless alwaysSeparate is set,
// which adds a second backslash.
bool CDialogManager::SpeechFileName(const char* nodeName, bool alwaysSeparate, char* out, size_t size) const
{
    const char* path = m_pWavePath ? m_pWavePath : "";
    const size_t n = std::strlen(path);
    int written;
    if (n == 0)
        written = std::snprintf(out, size, "%s.wav", nodeName);
    else if (path[n - 1] == '\\' && !alwaysSeparate)
        written = std::snprintf(out, size, "%s%s.wav", path, nodeName);
    else
        written = std::snprintf(out, size, "%s\\%s.wav", path, nodeName);
    // snprintf returns the length the whole text needs, so a result equal to size means the end
    // was cut. With 256 bytes, 255 characters fit and 256 fail.
    return written >= 0 && static_cast<size_t>(written) < size;
}

DWORD CDialogManager::PlaySound(Handle speaker, const CDialogNode* node)
{
    return Guarded<DWORD>("Palaver", "CDialogManager::PlaySound", 0,
                          [&]() -> DWORD
                          {
                              if (speaker.IsNull() || !node || !SoundManagerAvailable())
                                  return 0;
                              tagFilename file{};
                              // A name that does not fit the file name record plays nothing.
                              if (!SpeechFileName(node->Name(), false, file.name, sizeof(file.name)))
                                  return 0;
                              auto* object = Query<ISCO_RtsObject>(speaker, ID_ISCO_RtsObject);
                              if (!object)
                                  return 0;
                              // The position is copied before the interface is released, because
                              // GetPos only returns a pointer.
                              const _CCoordSystem<float> pos = *static_cast<RtsObject*>(object)->GetPos();
                              object->ReleaseInterface();
                              CSoundHandle* sound = nullptr;
                              if (!DialogSoundLoad(&file, &sound, 300.0f, 3000.0f))
                                  return 0;
                              if (!DialogSoundPlay(sound, &pos))
                              {
                                  DialogSoundRelease(sound);
                                  return 0;
                              }
                              DWORD ms = 0;
                              // The duration is read while this function still holds the sound;
                              // after DialogSoundAutoRelease the handle is not touched again. The
                              // failure paths before that release it themselves.
                              if (!DialogSoundDuration(sound, &ms))
                              {
                                  DialogSoundRelease(sound);
                                  return 0;
                              }
                              DialogSoundAutoRelease(sound);
                              return ms;
                          });
}

void CDialogManager::PlayAnim(Handle speaker, int, const char* nodeName)
{
    Guarded("Palaver", "CDialogManager::PlayAnim",
            [&]
            {
                auto* motion = Query<ISCO_Motion>(speaker, ID_ISCO_Motion);
                if (!motion)
                    return;
                char file[256];
                if (SpeechFileName(nodeName, true, file, sizeof(file)))
                {
                    char category[] = "Totale";
                    motion->SetPhaseCat(file, category, false);
                }
                // Stands outside the name test, so the interface is also released when the file
                // name does not fit.
                motion->ReleaseInterface();
            });
}
