// The list's row states and the item-changed notifications they give. No Qt.
//
// The list tells its owner about a row whenever the row's selected or focused
// state differs from what it last told. A press that the list handles moves
// the current row before it changes the selection, so the states are judged
// only once the whole press has been applied: reports are held meanwhile.
#pragma once

#include <cstddef>
#include <vector>

// What the list reports about one row: its index (-1 for none) and its item
// states before and after the change.
struct ListNotification {
    int item = -1;
    unsigned newState = 0;
    unsigned oldState = 0;
    unsigned changed = 0;
};
inline constexpr unsigned kItemFocused = 0x1;
inline constexpr unsigned kItemSelected = 0x2;
inline constexpr unsigned kChangedState = 0x8;  // in `changed`: the states changed

// True when the notification says that the row's states changed and the row
// is selected now: selecting it, or moving the focus onto a selected row.
bool SelectedByChange(const ListNotification& notification);

class RowStates {
  public:
    // Holds the reports until the matching Release; holds nest.
    void Hold() { ++held_; }
    void Release() { --held_; }

    // Holds the reports for its lifetime.
    class [[nodiscard]] Held {
      public:
        explicit Held(RowStates& states) : states_(states) { states_.Hold(); }
        ~Held() { states_.Release(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        RowStates& states_;
    };

    // The rows as they stand (whether each is selected, and the focused row,
    // -1 for none): one notification for each row whose states differ from
    // the last report, in row order with the focused row last, so that the
    // code box ends on the row the user went to. Rows added since the last
    // report start with no state. Nothing, and nothing remembered, while held.
    std::vector<ListNotification> Update(const std::vector<bool>& selected, int focused);

    // The rows are gone: what was last reported about them no longer counts.
    void Forget() { states_.clear(); }

    // The rows were put in another order (a sort): `order` lists the rows
    // as they stood, in their new order. What was last reported about each
    // row goes along with it, so that a row that kept its states is not
    // reported again at its new index. A row the last report did not know
    // starts with no state.
    void Moved(const std::vector<std::size_t>& order);

  private:
    int held_ = 0;
    std::vector<unsigned> states_;  // each row's states as last reported
};
