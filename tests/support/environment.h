// What every test binary does before its first test: it takes no proxy from
// the environment it was started in, and reads and writes no one's settings.
// The tests talk to servers on 127.0.0.1, which a proxy variable would send
// elsewhere; and a user's settings file or RANKELLE_*_HOST variables would
// point the programs at another service.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

inline void ClearProxyVariables() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
          "all_proxy", "ALL_PROXY", "socks_proxy", "SOCKS_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

// The settings folder of this test binary: a fresh temporary folder as
// XDG_CONFIG_HOME (removed when the binary ends), and no host variable.
inline const std::filesystem::path& IsolatedConfigHome() {
    static const std::filesystem::path home = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rankelle-config-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static const std::string removed = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return std::filesystem::path(pattern);
    }();
    return home;
}

inline void IsolateSettings() {
    ::setenv("XDG_CONFIG_HOME", IsolatedConfigHome().c_str(), 1);
    for (const char* name :
         {"RANKELLE_RANKING_HOST", "RANKELLE_QUOTE_HOST", "RANKELLE_PRICE_HOST"}) {
        ::unsetenv(name);
    }
}

// Writes the isolated settings file (the folder made when missing); an empty
// text removes it.
inline void WriteSettingsFile(const std::string& text) {
    const std::filesystem::path file = IsolatedConfigHome() / "rankelle" / "rankelle.conf";
    std::error_code ec;
    if (text.empty()) {
        std::filesystem::remove(file, ec);
        return;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace testing_support
