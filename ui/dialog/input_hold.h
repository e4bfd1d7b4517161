// While a long handler runs on the window's thread: the user's input waits
// until it has finished, as it would if the events were not processed at all,
// except the Escape key, which asks the handler to stop.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QEvent;

namespace ui {

class InputHold : public QObject {
  public:
    // Holds the input of every window of the program from now on.
    InputHold();
    // Lets go: what was held is posted again, in the order it came.
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Escape was pressed while the input was held.
    bool StopRequested() const { return stop_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
    bool stop_ = false;
};

}  // namespace ui
