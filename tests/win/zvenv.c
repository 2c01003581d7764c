/* Test launcher for Wine: Wine sets APPDATA and USERPROFILE from its prefix's
 * registry when a program is started from Linux, so the suite cannot hand its
 * temporary folders to the server directly. This launcher copies every
 * variable ZVENV_<NAME>=<value> of its own environment to <NAME>, then runs
 * the rest of its command line, taken verbatim, as a child in a job that dies
 * with the launcher, and exits with the child's exit code. Its standard
 * handles are inherited, so the child's first output line reaches the suite.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static const wchar_t PREFIX[] = L"ZVENV_";

static void copyPrefixed(void)
{
    wchar_t *block = GetEnvironmentStringsW();
    size_t n = wcslen(PREFIX);
    for (wchar_t *e = block; *e; e += wcslen(e) + 1) {
        if (_wcsnicmp(e, PREFIX, n) != 0) continue;
        wchar_t *eq = wcschr(e + n, L'=');
        if (!eq) continue;
        wchar_t name[512];
        size_t len = (size_t)(eq - (e + n));
        if (len == 0 || len >= 512) continue;
        wmemcpy(name, e + n, len);
        name[len] = 0;
        SetEnvironmentVariableW(name, eq + 1);
    }
    FreeEnvironmentStringsW(block);
}

/* The command line after the launcher's own name (quoted or not). */
static wchar_t *restOfCommandLine(void)
{
    wchar_t *p = GetCommandLineW();
    if (*p == L'"') {
        p++;
        while (*p && *p != L'"') p++;
        if (*p) p++;
    } else {
        while (*p && *p != L' ' && *p != L'\t') p++;
    }
    while (*p == L' ' || *p == L'\t') p++;
    return p;
}

int wmain(void)
{
    copyPrefixed();
    wchar_t *cmd = restOfCommandLine();
    if (!*cmd) return 125;

    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION lim;
    ZeroMemory(&lim, sizeof lim);
    lim.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &lim, sizeof lim);

    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessW(NULL, cmd, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &si, &pi)) {
        fwprintf(stderr, L"zvenv: cannot start %ls: error %lu\n", cmd, GetLastError());
        return 126;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(pi.hProcess, &code);
    return (int)code;
}
