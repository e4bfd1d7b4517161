/*
 * Builds each row's focused and selected bits, swaps them in for the bits last reported, and
 * returns one notification for each row that differs, with the focused row last; Moved keeps the
 * remembered bits with their rows across a reorder.
 */
#include "ui/logic/row_states.h"

#include <cstddef>
#include <utility>

bool SelectedByChange(const ListNotification& notification) {
    return (notification.changed & kChangedState) != 0 &&
           (notification.newState & kItemSelected) != 0;
}

std::vector<ListNotification> RowStates::Update(const std::vector<bool>& selected, int focused) {
    if (held_ > 0) return {};
    const std::size_t rows = selected.size();
    std::vector<unsigned> states(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        states[row] = (selected[row] ? kItemSelected : 0) |
                      (static_cast<int>(row) == focused ? kItemFocused : 0);
    }
    // For three rows with row 1 selected and focused, states becomes {0, 3, 0}; when the list
    // shrank, the resize drops the old tail.
    std::vector<unsigned> before = std::exchange(states_, states);
    before.resize(rows, 0);  // added rows start with no state

    std::vector<ListNotification> changes;
    auto report = [&](std::size_t row) {
        if (states[row] == before[row]) return;
        changes.push_back({static_cast<int>(row), states[row], before[row], kChangedState});
    };
    for (std::size_t row = 0; row < rows; ++row) {
        if (static_cast<int>(row) != focused) report(row);
    }
    // With focused at -1 the first loop has already reported every row, so nothing is repeated
    // here.
    if (focused >= 0 && static_cast<std::size_t>(focused) < rows) {
        report(static_cast<std::size_t>(focused));
    }
    return changes;
}

void RowStates::Moved(const std::vector<std::size_t>& order) {
    std::vector<unsigned> moved(order.size(), 0);
    for (std::size_t row = 0; row < order.size(); ++row) {
        if (order[row] < states_.size()) moved[row] = states_[order[row]];
    }
    states_ = std::move(moved);
}
