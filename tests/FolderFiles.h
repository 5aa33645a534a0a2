// What a host folder holds, for tests that check a medium or a board folder
// is left as it was: every entry directly in it by name, a regular file with
// its contents, anything else (a folder, a link) as "<folder>" or "<other>".
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

inline std::map<std::string, std::string> FolderFiles(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const fs::file_status st = e.symlink_status();
        std::string& v = out[e.path().filename().string()];
        if (fs::is_regular_file(st)) {
            std::ifstream in(e.path(), std::ios::binary);
            v.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            v = fs::is_directory(st) ? "<folder>" : "<other>";
        }
    }
    return out;
}
