// A small helper for the end-to-end test: it looks at a running velkor.exe from outside and
// drops files on it the way the shell does.
//
//   probe drop TITLE FILE...   drops the files onto the top-level window TITLE
//   probe path TITLE           prints the panel's path field
//   probe window TITLE         prints the window's styles, position and sizes
//   probe rect TITLE ID        prints the centre of the panel control ID in screen pixels
//   probe frame TITLE ID       prints its left, top, right and bottom edges
//   probe record FILE ARG...   writes its arguments into FILE, one a line: a stand-in for the
//                              program a file type opens with
//   probe texts TITLE          prints the text of each control of the window TITLE (a message
//                              box, a dialog), one a line, its line breaks shown as " / "
//
// Texts go in and out in the system code page. Exit status 0, or 1 when something is missing.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND FindTopLevel(const char* title)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND window = FindWindowA(nullptr, title)) return window;
        Sleep(100);
    }
    std::fprintf(stderr, "probe: no window \"%s\"\n", title);
    return nullptr;
}

// The window shows before its panel is made: a probe that comes right after it waits a while.
HWND FindPanel(HWND window)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND panel = FindWindowExA(window, nullptr, "#32770", nullptr)) return panel;
        Sleep(100);
    }
    std::fprintf(stderr, "probe: the window holds no panel\n");
    return nullptr;
}

// The drop block has to live in the receiving process, where DragQueryFile reads it: it is
// written into that process's memory and handed over as a fixed memory handle.
int Drop(HWND window, int count, char** files)
{
    std::string block(sizeof(DROPFILES), '\0');
    reinterpret_cast<DROPFILES*>(block.data())->pFiles = sizeof(DROPFILES);
    for (int i = 0; i < count; ++i) {
        block += files[i];
        block += '\0';
    }
    block += '\0';

    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) return 1;
    void* remote =
        VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool written = remote != nullptr &&
                   WriteProcessMemory(process, remote, block.data(), block.size(), nullptr);
    CloseHandle(process);
    if (!written) return 1;
    return PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) ? 0 : 1;
}

int PrintPath(HWND window)
{
    HWND panel = FindPanel(window);
    if (panel == nullptr) return 1;
    char text[MAX_PATH] = {};
    SendMessageA(GetDlgItem(panel, 1014), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    std::printf("%s\n", text);
    return 0;
}

int PrintWindow(HWND window)
{
    HWND panel = FindPanel(window);
    if (panel == nullptr) return 1;
    RECT frame, client, panelFrame;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    GetWindowRect(panel, &panelFrame);
    POINT panelOrigin = {panelFrame.left, panelFrame.top};
    ScreenToClient(window, &panelOrigin);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    std::printf("left=%ld top=%ld\n", frame.left, frame.top);
    std::printf("client=%ldx%ld panel=%ldx%ld panel-origin=%ld,%ld\n", client.right, client.bottom,
                panelFrame.right - panelFrame.left, panelFrame.bottom - panelFrame.top,
                panelOrigin.x, panelOrigin.y);
    std::printf("caption=%d sysmenu=%d minimizebox=%d maximizebox=%d sizing=%d\n",
                (style & WS_CAPTION) == WS_CAPTION, (style & WS_SYSMENU) != 0,
                (style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
                (style & WS_THICKFRAME) != 0);
    std::printf("accepts-files=%d menu=%d\n",
                (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0,
                GetMenu(window) != nullptr);
    std::printf("enabled=%d\n", IsWindowEnabled(window) != FALSE);
    return 0;
}

int PrintControlPlace(HWND window, int id, bool centre)
{
    HWND panel = FindPanel(window);
    HWND control = panel ? GetDlgItem(panel, id) : nullptr;
    if (control == nullptr) return 1;
    RECT rect;
    GetWindowRect(control, &rect);
    if (centre)
        std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    else
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}

BOOL CALLBACK PrintControlText(HWND control, LPARAM)
{
    static char text[8192];
    text[0] = 0;
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    std::string line;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\r') continue;
        line += *c == '\n' ? std::string(" / ") : std::string(1, *c);
    }
    if (!line.empty()) std::printf("%s\n", line.c_str());
    return TRUE;
}

int PrintTexts(HWND window)
{
    EnumChildWindows(window, PrintControlText, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: probe drop|path|window|rect|frame|texts TITLE, or record FILE [ARGS]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "record") == 0) {
        FILE* record = std::fopen(argv[2], "w");
        if (record == nullptr) return 1;
        for (int i = 3; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
        return std::fclose(record) == 0 ? 0 : 1;
    }
    HWND window = FindTopLevel(argv[2]);
    if (window == nullptr) return 1;
    if (std::strcmp(argv[1], "drop") == 0) return Drop(window, argc - 3, argv + 3);
    if (std::strcmp(argv[1], "path") == 0) return PrintPath(window);
    if (std::strcmp(argv[1], "window") == 0) return PrintWindow(window);
    if (std::strcmp(argv[1], "texts") == 0) return PrintTexts(window);
    if (std::strcmp(argv[1], "rect") == 0 && argc == 4)
        return PrintControlPlace(window, std::atoi(argv[3]), true);
    if (std::strcmp(argv[1], "frame") == 0 && argc == 4)
        return PrintControlPlace(window, std::atoi(argv[3]), false);
    std::fprintf(stderr, "probe: unknown command %s\n", argv[1]);
    return 2;
}
