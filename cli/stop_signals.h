// A stop request by signal (SIGINT, SIGTERM, SIGHUP): the handler only
// notes it, and the capture, which asks between pages and while a page
// downloads, stops and rolls back before the program ends as the signal says.
#pragma once

class StopSignals {
  public:
    // Without `enabled` (a command run in process by a test), nothing is installed.
    explicit StopSignals(bool enabled);
    ~StopSignals();  // the previous handlers come back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, or 0.
    static int Requested();

    // Ends the program as the signal that asked to stop says (its default
    // action); returns when none did.
    void EndIfRequested();

  private:
    bool enabled_;
};
