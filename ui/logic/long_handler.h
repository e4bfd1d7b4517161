// The bookkeeping of a handler that runs long (a capture): a request to end
// the window that arrives meanwhile is held, and honoured once the handler
// has finished, so that a capture is never cut short by the window. No Qt.
#pragma once

#include <functional>
#include <utility>

class LongHandler {
  public:
    // `end` ends the window with a result; it runs when a held request is honoured.
    explicit LongHandler(std::function<void(int result)> end) : end_(std::move(end)) {}

    bool Running() const { return depth_ > 0; }

    // A request to end the window with `result`: true when it is held because
    // a handler runs (the last request held wins), false when the window may
    // end now.
    bool HoldEnd(int result) {
        if (!Running()) return false;
        pending_ = true;
        result_ = result;
        return true;
    }

    // Marks a long handler for its lifetime; when the outermost one ends, a
    // held request is honoured.
    class [[nodiscard]] Scope {
      public:
        explicit Scope(LongHandler& owner) : owner_(owner) { ++owner_.depth_; }
        ~Scope() { owner_.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        LongHandler& owner_;
    };

  private:
    void Leave() {
        if (--depth_ > 0 || !pending_) return;
        pending_ = false;
        end_(result_);
    }

    std::function<void(int result)> end_;
    int depth_ = 0;
    bool pending_ = false;
    int result_ = 0;
};
