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

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"volatile") == 0) return makeVolatile(argv[2]);
    if (argc == 2 && wcscmp(argv[1], L"close-window") == 0) return closeWindow();
    if (argc == 4 && wcscmp(argv[1], L"size-window") == 0) return sizeWindow(_wtoi(argv[2]), _wtoi(argv[3]));
    fwprintf(stderr, L"usage: wintool hold <file> | volatile <key> | close-window | size-window <w> <h>\n");
    return 1;
}
