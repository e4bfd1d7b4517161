// Which rows the list reports as changed, and when: no window needed.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ui/logic/row_states.h"

bool operator==(const ListNotification& a, const ListNotification& b) {
    return a.item == b.item && a.newState == b.newState && a.oldState == b.oldState &&
           a.changed == b.changed;
}

void PrintTo(const ListNotification& n, std::ostream* os) {
    *os << "{row " << n.item << ": " << n.oldState << " -> " << n.newState << "}";
}

namespace {

constexpr unsigned S = kItemSelected;
constexpr unsigned F = kItemFocused;

ListNotification Change(int row, unsigned from, unsigned to) {
    return {row, to, from, kChangedState};
}

// One step: the rows as they stand, and what must be reported.
struct Step {
    std::vector<bool> selected;
    int focused;
    std::vector<ListNotification> reported;
};

TEST(RowStates, ReportsEachRowThatChangedWithTheFocusedRowLast) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a click selects a row", {{{false, true, false}, 1, {Change(1, 0, S | F)}}}},
        {"a ctrl+click adds a row: the row that lost the focus first",
         {{{false, true, false}, 1, {Change(1, 0, S | F)}},
          {{false, true, true}, 2, {Change(1, S | F, S), Change(2, 0, S | F)}}}},
        {"a range upwards ends on the focused row, whatever its index",
         {{{false, false, true}, 2, {Change(2, 0, S | F)}},
          {{true, true, true}, 0, {Change(1, 0, S), Change(2, S | F, S), Change(0, 0, S | F)}}}},
        {"the same states again report nothing",
         {{{true, false}, 0, {Change(0, 0, S | F)}}, {{true, false}, 0, {}}}},
        {"focus alone, and a row deselected",
         {{{true, false}, 0, {Change(0, 0, S | F)}},
          {{true, false}, 1, {Change(0, S | F, S), Change(1, 0, F)}},
          {{false, false}, 1, {Change(0, S, 0)}}}},
        {"added rows start with no state; removed rows are not reported",
         {{{true}, 0, {Change(0, 0, S | F)}}, {{true, false, false}, 0, {}}, {{true}, 0, {}}}},
        {"no focused row", {{{true, true}, -1, {Change(0, 0, S), Change(1, 0, S)}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowStates states;
        for (const Step& step : c.steps) {
            EXPECT_EQ(states.Update(step.selected, step.focused), step.reported);
        }
    }
}

// A press is judged once it has been applied in full: while held, nothing is
// reported and nothing remembered, so the states on the way never show.
TEST(RowStates, HeldReportsShowOnlyTheStateAtTheEnd) {
    RowStates states;
    ASSERT_EQ(states.Update({true, false, false}, 0).size(), 1u);
    {
        const RowStates::Held press(states);
        states.Hold();                                                // holds nest
        EXPECT_TRUE(states.Update({true, false, false}, 2).empty());  // focus moved first
        states.Release();
        EXPECT_TRUE(states.Update({false, false, true}, 2).empty());  // then the selection
    }
    EXPECT_EQ(states.Update({false, false, true}, 2),
              (std::vector<ListNotification>{Change(0, S | F, 0), Change(2, 0, S | F)}));
}

// Emptied and loaded again, the list's rows start with no state.
TEST(RowStates, ForgottenRowsStartAgainWithNoState) {
    RowStates states;
    ASSERT_EQ(states.Update({true, true}, 1).size(), 2u);
    states.Forget();
    EXPECT_TRUE(states.Update({false, false}, -1).empty());
    EXPECT_EQ(states.Update({false, true}, 1),
              (std::vector<ListNotification>{Change(1, 0, S | F)}));
}

// A sort moves the rows with their states: nothing to report, and what is
// reported afterwards compares each row with its own states.
TEST(RowStates, MovedRowsTakeWhatWasReportedAlong) {
    RowStates states;
    // Rows 1 and 2 selected, row 2 focused.
    ASSERT_EQ(states.Update({false, true, true, false}, 2).size(), 2u);
    // The rows now stand in the order 2, 3, 0, 1.
    states.Moved({2, 3, 0, 1});
    EXPECT_TRUE(states.Update({true, false, false, true}, 0).empty());
    // Then the user clicks the row now at index 2.
    EXPECT_EQ(
        states.Update({false, false, true, false}, 2),
        (std::vector<ListNotification>{Change(0, S | F, 0), Change(3, S, 0), Change(2, 0, S | F)}));
    // A row the last report did not know starts with no state.
    states.Moved({4});
    EXPECT_EQ(states.Update({true}, 0), (std::vector<ListNotification>{Change(0, 0, S | F)}));
}

TEST(SelectedByChange, OnlyAStateChangeToSelected) {
    struct Case {
        ListNotification notification;
        bool selected;
    };
    const Case cases[] = {
        {Change(0, 0, S | F), true},   // selected and focused
        {Change(0, S, S | F), true},   // the focus moved onto a selected row
        {Change(0, S | F, S), true},   // the focus left a row that stays selected
        {Change(0, 0, F), false},      // focus without selection
        {Change(0, S | F, F), false},  // deselected
        {{0, S | F, 0, 0x1}, false},   // not a state change (text, item data)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectedByChange(c.notification), c.selected)
            << testing::PrintToString(c.notification);
    }
}

}  // namespace
