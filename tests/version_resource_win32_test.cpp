// The version resource of each Windows program, read back as Explorer
// reads it: the project's one version, the product, the program's own
// description and the licence.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "textrecord/version.hpp"

namespace {

// Loads the version block embedded in an executable and compares its strings and its binary
// version number with the values the project expects. Each test passes a program path, its tool
// name and its description to one shared helper, which reads the block into memory and then
// queries it. The queries find values inside that buffer, so it has to be filled before they are
// called. An empty buffer means that the block could not be read.
struct VersionResource {
    std::vector<std::uint8_t> data;

    // The string value `name` of the U.S. English, Unicode block, or "(missing)".
    std::wstring value(const std::wstring& name) {
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
        void* text = nullptr;
        UINT length = 0;
        // An absent value and an empty one both come back as "(missing)", so either fails a
        // comparison with real text.
        if (VerQueryValueW(data.data(), key.c_str(), &text, &length) == 0 || length == 0) {
            return L"(missing)";
        }
        // The pointer leads into data; the copy, which runs up to the terminating null, stays
        // valid after data is gone.
        return std::wstring(static_cast<const wchar_t*>(text));
    }

    // The fixed part's file version as "major.minor.patch.build".
    std::wstring fixed_file_version() {
        void* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(data.data(), L"\\", &fixed, &length) == 0 ||
            length < sizeof(VS_FIXEDFILEINFO)) {
            return L"(missing)";
        }
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
               std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
               std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
               std::to_wstring(LOWORD(info->dwFileVersionLS));
    }
};

VersionResource read_version_resource(const std::string& program) {
    const std::wstring name = std::filesystem::path(program).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    VersionResource resource;
    if (size == 0) return resource;
    resource.data.resize(size);
    if (GetFileVersionInfoW(name.c_str(), 0, size, resource.data.data()) == 0) {
        // A failed read leaves the buffer at its full size, so it is emptied to look the same as a
        // program without a resource.
        resource.data.clear();
    }
    return resource;
}

// Turns each char into one wchar_t without decoding, which is right for ASCII text only.
std::wstring widened(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

void expect_resource(const std::string& program, const std::wstring& tool,
                     const std::wstring& description) {
    SCOPED_TRACE(program);
    VersionResource resource = read_version_resource(program);
    // A fatal assertion returns from this helper, so the queries below never run on an empty
    // block.
    ASSERT_FALSE(resource.data.empty()) << "no version resource";
    const std::wstring version = widened(textrecord::version);
    EXPECT_EQ(resource.value(L"ProductName"), L"flipstd and cellseries (textrecord tools)");
    EXPECT_EQ(resource.value(L"ProductVersion"), version);
    EXPECT_EQ(resource.value(L"FileVersion"), version);
    // The fixed part always yields four numbers, so this match needs a three-number project
    // version and a build number of 0.
    EXPECT_EQ(resource.fixed_file_version(), version + L".0");
    EXPECT_EQ(resource.value(L"FileDescription"), tool + L": " + description);
    EXPECT_EQ(resource.value(L"OriginalFilename"), tool + L".exe");
    EXPECT_EQ(resource.value(L"CompanyName"), L"the flipstd and cellseries authors");
    EXPECT_EQ(resource.value(L"LegalCopyright"),
              L"Copyright (c) 2026 the flipstd and cellseries authors; MIT License");
}

TEST(VersionResource, Flipstd) {
    expect_resource(test_support::flipstd_path, L"flipstd",
                    L"advance the wave breaking formula in std.dat of the VORLUND wave model");
}

TEST(VersionResource, Cellseries) {
    expect_resource(test_support::cellseries_path, L"cellseries",
                    L"copy one grid cell's wave series from the VORLUND wave model's selected "
                    L"heights into oneline.dat");
}

TEST(VersionResource, Waveplot) {
    expect_resource(test_support::waveplot_path, L"waveplot",
                    L"draw a one-line wave file as a picture of its heights, periods and "
                    L"directions");
}

}  // namespace
