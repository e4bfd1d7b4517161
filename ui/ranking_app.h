// The application object: runs the main window modally; its end ends the program.
#pragma once

class CRankingApp {
  public:
    CRankingApp();
    virtual ~CRankingApp();
    CRankingApp(const CRankingApp&) = delete;
    CRankingApp& operator=(const CRankingApp&) = delete;

    // Starts the toolkit and runs InitInstance; returns 0, the program's exit
    // status however the window ended.
    int Run(int argc, char** argv);

    // Runs the main window modally; false tells Run that there is nothing
    // left to run, so the program ends.
    virtual bool InitInstance();
};
