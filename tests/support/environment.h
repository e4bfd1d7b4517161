// What every test binary does before its first test: it takes no proxy from
// the environment it was started in. The tests talk to servers on 127.0.0.1,
// which a proxy variable would send elsewhere.
#pragma once

#include <cstdlib>

namespace testing_support {

inline void ClearProxyVariables() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
          "all_proxy", "ALL_PROXY", "socks_proxy", "SOCKS_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

}  // namespace testing_support
