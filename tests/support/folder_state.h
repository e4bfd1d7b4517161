// A capture folder's whole state, hidden entries too, to compare byte for
// byte and to put back exactly.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

// Every entry of a folder by its name on disk: a file's bytes, "<folder>"
// for a folder, "<link>" and the target for a symbolic link, "<other>" for
// anything else (a FIFO). Nothing is followed or opened but plain files.
using FolderState = std::map<std::string, std::string>;

// A plain file's bytes, read in one piece (states are taken often).
inline std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline FolderState StateOf(const std::filesystem::path& folder) {
    FolderState state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const auto status = entry.symlink_status();
        if (std::filesystem::is_symlink(status)) {
            state[name] = "<link>" + std::filesystem::read_symlink(entry.path()).string();
        } else if (std::filesystem::is_directory(status)) {
            state[name] = "<folder>";
        } else if (std::filesystem::is_regular_file(status)) {
            state[name] = FileBytes(entry.path());
        } else {
            state[name] = "<other>";
        }
    }
    return state;
}

// Makes the folder hold exactly `state` (plain files only), touching only
// the entries that differ.
inline void PutState(const std::filesystem::path& folder, const FolderState& state) {
    const FolderState now = StateOf(folder);
    for (const auto& [name, bytes] : now) {
        const auto wanted = state.find(name);
        if (wanted == state.end() || wanted->second != bytes) {
            std::filesystem::remove_all(folder / name);
        }
    }
    for (const auto& [name, bytes] : state) {
        const auto there = now.find(name);
        if (there == now.end() || there->second != bytes) WriteBytes(folder / name, bytes);
    }
}

// The names where two states differ, for a failure message.
inline std::string Differences(const FolderState& got, const FolderState& wanted) {
    std::string names;
    for (const auto& [name, bytes] : got) {
        const auto other = wanted.find(name);
        if (other == wanted.end()) {
            names += " +" + name;
        } else if (other->second != bytes) {
            names += " ~" + name;
        }
    }
    for (const auto& [name, bytes] : wanted) {
        if (!got.count(name)) names += " -" + name;
    }
    return names;
}

// The lines of every history file ("code*") of a state.
inline int HistoryLines(const FolderState& state) {
    int lines = 0;
    for (const auto& [name, bytes] : state) {
        if (name.rfind("code", 0) == 0) {
            lines += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
        }
    }
    return lines;
}

}  // namespace testing_support
