// exit_status STATUS-FILE PROGRAM [ARGUMENTS...]: runs the program with this
// process's standard handles and writes its whole 32-bit exit status, in
// decimal, to STATUS-FILE. A POSIX shell under Wine sees only the low 8
// bits of a Windows program's status; this reads all of them. The
// interrupt key at the console reaches this process too: it waits on, to
// read the status the program ends with.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

BOOL WINAPI outlive_console_events(DWORD) {
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    SetConsoleCtrlHandler(outlive_console_events, TRUE);
    std::wstring line;
    for (int k = 2; k < argc; ++k) {
        if (!line.empty()) line += L' ';
        line += L'"';
        line += argv[k];
        line += L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    const std::string text = std::to_string(status) + "\n";
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
