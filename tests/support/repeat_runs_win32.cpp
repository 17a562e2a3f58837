// repeat_runs COUNT INPUT-FILE PROGRAM [ARGUMENTS...]: runs the program COUNT
// times, one run after another, each with the bytes of INPUT-FILE on a pipe
// as its standard input and pipes for its standard output and standard
// error, as a test harness or a script's loop starts it. Prints each
// distinct ending once: how many runs ended so, the 32-bit exit status
// and what the run wrote to its standard error.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace {

std::string drained(HANDLE from) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// The child's end is inherited, this process's end is not.
Pipe pipe_for_child(bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Pipe pipe;
    CreatePipe(&pipe.read, &pipe.write, &inherit, 0);
    SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const int count = _wtoi(argv[1]);
    std::ifstream input_file(argv[2], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(input_file)), {});
    std::wstring line;
    for (int k = 3; k < argc; ++k) {
        if (!line.empty()) line += L' ';
        line += L'"';
        line += argv[k];
        line += L'"';
    }
    std::map<std::pair<DWORD, std::string>, int> endings;
    for (int run = 0; run < count; ++run) {
        Pipe in = pipe_for_child(true), out = pipe_for_child(false), err = pipe_for_child(false);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.read;
        startup.hStdOutput = out.write;
        startup.hStdError = err.write;
        PROCESS_INFORMATION process{};
        std::wstring command = line;
        // Wine on a loaded machine now and then fails to start a process
        // with its internal error (1359) before the program has run at
        // all: a start, not an ending, so it is tried again, after a pause
        // that doubles, for about three seconds.
        BOOL started = FALSE;
        DWORD start_error = 0;
        for (DWORD pause = 0; pause <= 1600; pause = pause == 0 ? 100 : 2 * pause) {
            Sleep(pause);
            started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &process);
            start_error = started == 0 ? GetLastError() : 0;
            if (start_error != ERROR_INTERNAL_ERROR) break;
        }
        if (started == 0) {
            std::printf("run %d of %d could not be started: error %lu\n", run + 1, count,
                        static_cast<unsigned long>(start_error));
            return 3;
        }
        CloseHandle(in.read);
        CloseHandle(out.write);
        CloseHandle(err.write);
        std::string ignored, errors;
        std::thread out_reader([&] { ignored = drained(out.read); });
        std::thread err_reader([&] { errors = drained(err.read); });
        DWORD put = 0;
        WriteFile(in.write, input.data(), static_cast<DWORD>(input.size()), &put, nullptr);
        CloseHandle(in.write);
        WaitForSingleObject(process.hProcess, INFINITE);
        out_reader.join();
        err_reader.join();
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        CloseHandle(out.read);
        CloseHandle(err.read);
        ++endings[{status, errors}];
    }
    for (const auto& [ending, runs] : endings) {
        std::printf("%d runs: status %lu, stderr ", runs, static_cast<unsigned long>(ending.first));
        for (char c : ending.second) {
            if (c == '\r') {
                std::printf("\\r");
            } else if (c == '\n') {
                std::printf("\\n");
            } else {
                std::putchar(c);
            }
        }
        std::printf("\n");
    }
    return 0;
}
