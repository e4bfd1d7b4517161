// What the settings dialog's connection test found. No Qt, so that the
// function behind the test can live below the window's code.
#pragma once

#include <string>

namespace ui {

struct ConnectionResult {
    bool ok = false;
    std::string text;  // one line for the dialog, UTF-8: what came back, or why nothing did
};

}  // namespace ui
