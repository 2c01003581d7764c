/* Helpers the setup suite runs under Wine:
 *   wintool hold <file>       opens <file> for reading, sharing only reading
 *                             (as a running program holds its file), prints
 *                             "held" and keeps it open until its standard
 *                             input ends
 *   wintool volatile <key>    creates the volatile key HKCU\<key>, below
 *                             which no lasting key can be made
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

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"volatile") == 0) return makeVolatile(argv[2]);
    fwprintf(stderr, L"usage: wintool hold <file> | volatile <key>\n");
    return 1;
}
