/*
 * Holds the main window and the About box as constant data. Each dialog template points at its
 * control array through a span, so the array order is also the tab order. MainTemplate and
 * AboutTemplate return references to namespace-scope constants, which stay valid for the whole
 * run. LoadString answers only IDS_ABOUTBOX and returns an empty view for any other identifier.
 */
#include "res/templates.h"

#include <array>

#include "res/resource.h"

namespace res {

namespace {

// Edits get a border and a tab stop. Labels, the icon and the progress bar get no tab stop, so
// tabbing skips them.
constexpr std::uint32_t kEditStyle = kBorder | kTabStop;

// The history button comes before the list and the time-series button comes last. Tab order
// therefore differs from the left-to-right placement: x 207 lies between 154 and 260.
constexpr std::array kMainControls = {
    ControlTemplate{ControlKind::kEdit, IDC_FILENAME, "", 7, 7, 91, 14, kEditStyle},
    ControlTemplate{ControlKind::kPushButton, IDC_FETCH, "取得(&A)", 102, 7, 50, 14, kTabStop},
    ControlTemplate{ControlKind::kPushButton, IDC_OPEN, "開く(&O)", 157, 7, 50, 14, kTabStop},
    ControlTemplate{ControlKind::kProgressBar, IDC_PROGRESS, "Progress1", 7, 25, 202, 14, kBorder},
    ControlTemplate{ControlKind::kLabel, IDC_STATIC, "コード(&N)", 10, 45, 39, 8, 0},
    ControlTemplate{ControlKind::kEdit, IDC_CODE, "", 54, 42, 40, 14, kEditStyle},
    ControlTemplate{ControlKind::kPushButton, IDC_CHART, "チャート(&C)", 101, 42, 50, 14, kTabStop},
    ControlTemplate{ControlKind::kPushButton, IDC_DETAIL, "詳細情報(&D)", 154, 42, 50, 14,
                    kTabStop},
    ControlTemplate{ControlKind::kPushButton, IDC_HISTORY, "履歴開く(&H)", 260, 42, 50, 14,
                    kTabStop},
    ControlTemplate{ControlKind::kListView, IDC_LIST, "List1", 7, 59, 305, 175,
                    kBorder | kTabStop | kReport},
    ControlTemplate{ControlKind::kPushButton, IDC_TIMESERIES, "時系列データ(&T)", 207, 42, 50, 14,
                    kTabStop},
};

// The icon's text "128" is the number of IDR_MAINFRAME, written as text.
constexpr std::array kAboutControls = {
    ControlTemplate{ControlKind::kIcon, IDC_STATIC, "128", 11, 17, 20, 20, 0},
    ControlTemplate{ControlKind::kLabel, IDC_STATIC, "Rankelle Version 0.0 D005", 40, 10, 119, 8,
                    kNoPrefix},
    ControlTemplate{ControlKind::kLabel, IDC_STATIC, "株価ランキングの取得と閲覧", 40, 25, 119, 8,
                    0},
    ControlTemplate{ControlKind::kPushButton, IDOK, "OK", 178, 7, 50, 14,
                    kTabStop | kDefPushButton},
};

constexpr DialogTemplate kMain{
    IDD_MAIN, "Rankelle", "ＭＳ Ｐゴシック", 9, 319, 241, 0, kMainControls,
};

// kModalFrame fixes the About box's size, while kMain has style 0, so its border resizes.
constexpr DialogTemplate kAbout{
    IDD_ABOUTBOX, "Rankelleのﾊﾞｰｼﾞｮﾝ情報", "ＭＳ Ｐゴシック", 9, 235, 55,
    kModalFrame,  kAboutControls,
};

}  // namespace

const DialogTemplate& MainTemplate() { return kMain; }
const DialogTemplate& AboutTemplate() { return kAbout; }

std::string_view LoadString(int id) {
    // The view points at a string literal, so it stays valid after the call.
    if (id == IDS_ABOUTBOX) return "Rankelle のﾊﾞｰｼﾞｮﾝ情報(&A)...";
    return {};
}

}  // namespace res
