/* Helpers the setup suite runs under Wine:
 *   wintool hold <file>       opens <file> for reading, sharing only reading
 *                             (as a running program holds its file), prints
 *                             "held" and keeps it open until its standard
 *                             input ends
 *   wintool volatile <key>    creates the volatile key HKCU\<key>, below
 *                             which no lasting key can be made
 *   wintool close-window      posts WM_CLOSE to the program's window, as
 *                             its close button does
 *   wintool size-window <w> <h>
 *                             restores the program's window, gives it that
 *                             outer size and prints its client rectangle
 *                             "left top right bottom" afterwards
 *   wintool box-text <caption>
 *                             prints, in UTF-8, the text of the message box
 *                             captioned <caption> (its static controls, one
 *                             a line); fails while there is none
 *   wintool version <file>    prints the version resource of <file> as Windows
 *                             reads it: one "name=value" line per string of
 *                             its first translation, then "FileVersion#",
 *                             "ProductVersion#" (the fixed numbers) and
 *                             "Translation#" (language and code page, hex)
 * Exit code 0 on success, 1 on failure.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static int hold(const wchar_t *path)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"wintool: cannot open %ls: error %lu\n", path, GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char buf[256];
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, NULL) && n > 0) {
    }
    CloseHandle(f);
    return 0;
}

static int makeVolatile(const wchar_t *key)
{
    HKEY k;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &k, NULL);
    if (rc != ERROR_SUCCESS) {
        fwprintf(stderr, L"wintool: cannot create %ls: error %ld\n", key, rc);
        return 1;
    }
    RegCloseKey(k);
    return 0;
}

/* The program's top-level window, by its window class. */
static HWND programWindow(void)
{
    HWND h = FindWindowW(L"ZenvarPdfWindow", NULL);
    if (!h) fwprintf(stderr, L"wintool: no program window\n");
    return h;
}

static int closeWindow(void)
{
    HWND h = programWindow();
    return h && PostMessageW(h, WM_CLOSE, 0, 0) ? 0 : 1;
}

static int sizeWindow(int w, int h)
{
    HWND win = programWindow();
    if (!win) return 1;
    ShowWindow(win, SW_RESTORE);
    if (!SetWindowPos(win, NULL, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) return 1;
    RECT r;
    if (!GetClientRect(win, &r)) return 1;
    printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

static void putUtf8(const wchar_t *text)
{
    char buf[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, NULL, NULL);
    DWORD out;
    if (n > 1) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buf, (DWORD)(n - 1), &out, NULL);
}

static BOOL CALLBACK printStatic(HWND h, LPARAM found)
{
    wchar_t cls[32], text[4096];
    if (!GetClassNameW(h, cls, 32) || lstrcmpiW(cls, L"Static") != 0) return TRUE;
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &n) || n == 0) return TRUE;
    putUtf8(text);
    putUtf8(L"\n");
    *(int *)found = 1;
    return TRUE;
}

static int boxText(const wchar_t *caption)
{
    HWND box = FindWindowW(L"#32770", caption);
    if (!box) return 1;
    int found = 0;
    EnumChildWindows(box, printStatic, (LPARAM)&found);
    return found ? 0 : 1;
}

static int version(const wchar_t *file)
{
    DWORD ignored, size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) return 1;
    char *data = HeapAlloc(GetProcessHeap(), 0, size);
    if (!data || !GetFileVersionInfoW(file, 0, size, data)) return 1;
    VS_FIXEDFILEINFO *fixed;
    UINT n;
    if (!VerQueryValueW(data, L"\\", (void **)&fixed, &n) || n < sizeof *fixed) return 1;
    printf("FileVersion#=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff);
    printf("ProductVersion#=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xffff,
           fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xffff);
    fflush(stdout);
    WORD *lang;
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void **)&lang, &n) || n < 4) return 1;
    printf("Translation#=%04x%04x\n", lang[0], lang[1]);
    fflush(stdout);
    static const wchar_t *const names[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                           L"LegalCopyright", L"OriginalFilename", L"ProductName",
                                           L"ProductVersion"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        wchar_t query[128];
        wchar_t *value;
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", lang[0], lang[1], names[i]);
        if (!VerQueryValueW(data, query, (void **)&value, &n) || n == 0) continue;
        putUtf8(names[i]);
        putUtf8(L"=");
        putUtf8(value);
        putUtf8(L"\n");
    }
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"volatile") == 0) return makeVolatile(argv[2]);
    if (argc == 2 && wcscmp(argv[1], L"close-window") == 0) return closeWindow();
    if (argc == 4 && wcscmp(argv[1], L"size-window") == 0) return sizeWindow(_wtoi(argv[2]), _wtoi(argv[3]));
    if (argc == 3 && wcscmp(argv[1], L"box-text") == 0) return boxText(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"version") == 0) return version(argv[2]);
    fwprintf(stderr, L"usage: wintool hold <file> | volatile <key> | close-window | size-window <w> <h> | "
                     L"box-text <caption> | version <file>\n");
    return 1;
}
