/*
 * Creates the QApplication, sets its icon and desktop name, then shows the main window modally
 * while the application object still exists; the exit status is always 0.
 */
#include "ui/ranking_app.h"

#include <QApplication>

#include "ui/dialog/dialog_template.h"
#include "ui/ranking_dlg.h"

CRankingApp::CRankingApp() = default;
CRankingApp::~CRankingApp() = default;

int CRankingApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(ui::ProgramIcon());
    app.setDesktopFileName(QStringLiteral("rankelle"));
    InitInstance();
    return 0;
}

bool CRankingApp::InitInstance() {
    CRankingDlg dlg;
    dlg.DoModal();
    return false;
}
