/*
 * Shows modal dialogs drawn with ImGui in an SDL window of their own. Dialog::Run opens the window
 * and repeats frames until the callback, the Enter or Escape key, or a closed window gives a
 * result other than Continue. MessageBox and OpenFile pass their own callbacks to Run, while Text,
 * Combo, Button and the other small calls forward to ImGui and belong inside such a callback,
 * where a frame is open.
 */
#include "plat/Dialog.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace plat
{
// True if LUDEX_AUTOSTART is neither unset, empty nor "0". MessageBox then prints its text without
// waiting for a click.
bool AutomaticRun()
{
    const char* value = std::getenv("LUDEX_AUTOSTART");
    return value && std::strcmp(value, "0") != 0 && *value;
}

namespace
{
// One ImGui context for one dialog window. SDL's video stays initialised once a dialog ran: the
// game window follows, and shutting video down would unload the GL driver under live data.
class CDialogWindow
{
public:
    // Each failure returns early and leaves m_imgui null, which IsOpen reports; the destructor
    // then frees just what was made. The previous contexts are read before anything here can
    // replace them.
    CDialogWindow(const char* title, int width, int height)
        : m_previousImGui(ImGui::GetCurrentContext()), m_previousWindow(SDL_GL_GetCurrentWindow()),
          m_previousContext(SDL_GL_GetCurrentContext())
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        // The GL library stays loaded after the dialog's window is gone, as the video does.
        static const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
        (void)glLoaded;
        // SDL uses these when the window and context are created, so they have to be set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        m_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!m_window)
            return;
        m_context = SDL_GL_CreateContext(m_window);
        if (!m_context)
            return;
        SDL_GL_MakeCurrent(m_window, m_context);
        IMGUI_CHECKVERSION();
        m_imgui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // Keeps ImGui from writing an ini file to the working folder.
        io.IniFilename = nullptr;
        ImGui::StyleColorsDark();
        ImGui_ImplSDL2_InitForOpenGL(m_window, m_context);
        ImGui_ImplOpenGL2_Init();
    }
    ~CDialogWindow()
    {
        if (m_imgui)
        {
            // Runs backwards through the construction: the OpenGL backend deletes its objects
            // while the GL context still exists, and both backends go before the ImGui context.
            ImGui_ImplOpenGL2_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(m_imgui);
        }
        if (m_context)
            SDL_GL_DeleteContext(m_context);
        if (m_window)
            SDL_DestroyWindow(m_window);
        // A dialog opened from another one gives the outer one its drawing state back.
        ImGui::SetCurrentContext(m_previousImGui);
        if (m_previousWindow)
            SDL_GL_MakeCurrent(m_previousWindow, m_previousContext);
    }
    CDialogWindow(const CDialogWindow&) = delete;
    CDialogWindow& operator=(const CDialogWindow&) = delete;

    bool IsOpen() const { return m_imgui != nullptr; }

    // Handles the waiting events, draws one picture and returns the result. A close request wins
    // over the callback's answer, but the frame is still finished, because NewFrame and Begin need
    // their Render and End.
    Dialog::Result Frame(const std::function<Dialog::Result()>& frame)
    {
        SDL_Event event;
        Dialog::Result result = Dialog::Continue;
        while (SDL_PollEvent(&event))
        {
            ImGui_ImplSDL2_ProcessEvent(&event);
            // The window event covers closing this window while the program has another one open,
            // when SDL sends no SDL_QUIT.
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
                result = Dialog::Cancel;
        }
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        // The single ImGui window fills the SDL window, so the user sees one plain dialog and not
        // a window inside another.
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        const Dialog::Result drawn = frame();
        if (result == Dialog::Continue)
            result = drawn;
        ImGui::End();
        ImGui::Render();
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(m_window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(m_window);
        return result;
    }

private:
    ImGuiContext* m_previousImGui;
    SDL_Window* m_previousWindow;
    SDL_GLContext m_previousContext;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    // Created after the window and GL context, so a non-null value means that both exist.
    ImGuiContext* m_imgui = nullptr;
};

Dialog::Result KeysOfDialog()
{
    // Enter or Escape while no control is being edited ends the dialog.
    if (ImGui::IsAnyItemActive())
        return Dialog::Continue;
    // The false turns key repeat off, so a held key counts once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
        return Dialog::Ok;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        return Dialog::Cancel;
    return Dialog::Continue;
}
} // namespace

Dialog::Result Dialog::Run(const char* title, int width, int height, const std::function<Result()>& frame)
{
    CDialogWindow window(title, width, height);
    if (!window.IsOpen())
    {
        // A dialog that cannot be shown counts as cancelled, so callers need no third outcome.
        std::fprintf(stderr, "%s: the dialog cannot be shown: %s\n", title, SDL_GetError());
        return Cancel;
    }
    for (;;)
    {
        const Result result = window.Frame(
            [&frame]
            {
                // The callback goes first and its answer wins; the keys count only if it returns
                // Continue.
                const Result drawn = frame();
                return drawn != Continue ? drawn : KeysOfDialog();
            });
        if (result != Continue)
            return result;
        // Limits the loop to about 100 turns a second even where the buffer swap does not wait.
        SDL_Delay(10);
    }
}

void Dialog::Text(const char* text)
{
    ImGui::TextUnformatted(text ? text : "");
}

void Dialog::Separator()
{
    ImGui::Separator();
}

// Returns true in the frame in which the user picks an entry, with index already changed.
bool Dialog::Combo(const char* label, int& index, const char* const* items, int count)
{
    return ImGui::Combo(label, &index, items, count);
}

bool Dialog::Button(const char* label)
{
    return ImGui::Button(label);
}

void Dialog::SameLine()
{
    ImGui::SameLine();
}

void Dialog::MessageBox(const char* title, const char* text, Icon icon)
{
    // Printed before any window is tried, so the message is not lost in an automatic run or
    // without a display.
    std::fprintf(stderr, "%s%s: %s\n", icon == IconStop ? "(!) " : "", title ? title : "", text ? text : "");
    if (AutomaticRun())
        return;
    Run(title ? title : "", 420, 140,
        [text]
        {
            // The "%s" keeps percent signs in the text from being taken as format codes.
            ImGui::TextWrapped("%s", text ? text : "");
            ImGui::Spacing();
            return ImGui::Button("OK", ImVec2(80, 0)) ? Ok : Continue;
        });
}

// Starts in the folder of the path passed in. On success path becomes the chosen file; otherwise
// it stays unchanged.
bool Dialog::OpenFile(const char* title, const char* pattern, std::string& path)
{
    namespace fs = std::filesystem;
    // Drops the leading character, so "*.txt" becomes ".txt", the form that extension() returns. A
    // null pattern, "" or "*" gives no filter.
    const std::string extension = pattern && std::strlen(pattern) > 1 ? std::string(pattern + 1) : std::string();
    fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // Falls back to the current folder if path names none or one that is not there; ec keeps these
    // checks from throwing.
    if (folder.empty() || !fs::is_directory(folder, ec))
        folder = fs::current_path(ec);
    std::string chosen;
    const Result result = Run(
        title, 520, 420,
        [&]
        {
            ImGui::TextUnformatted(folder.string().c_str());
            ImGui::Separator();
            // Listed anew in each frame, so a click just changes folder and the next frame shows
            // its content.
            std::vector<fs::directory_entry> entries;
            for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec))
                if (entry.is_directory(ec) || extension.empty() || entry.path().extension() == extension)
                    entries.push_back(entry);
            std::sort(entries.begin(), entries.end());
            Result r = Continue;
            // The negative height leaves 30 pixels below the list for the Cancel button.
            ImGui::BeginChild("files", ImVec2(0, -30));
            if (ImGui::Selectable(".."))
                folder = folder.parent_path();
            for (const auto& entry : entries)
            {
                const bool isFolder = entry.is_directory(ec);
                const std::string label = entry.path().filename().string() + (isFolder ? "/" : "");
                if (ImGui::Selectable(label.c_str()))
                {
                    if (isFolder)
                        folder = entry.path();
                    else
                    {
                        chosen = entry.path().string();
                        r = Ok;
                    }
                }
            }
            ImGui::EndChild();
            if (ImGui::Button("Cancel"))
                r = Cancel;
            return r;
        });
    // Enter can end the dialog with Ok through KeysOfDialog before a file was clicked, hence the
    // test for an empty choice.
    if (result != Ok || chosen.empty())
        return false;
    path = chosen;
    return true;
}
} // namespace plat
