/*
 * Builds the modal About box from its template with the program icon; a push button with the IDOK
 * id, if present, accepts the dialog and takes the focus.
 */
#include "ui/dialog/about_dlg.h"

#include <QPushButton>

#include "res/resource.h"
#include "res/templates.h"

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    controls_ = ui::BuildDialog(this, res::AboutTemplate(), ui::ProgramIcon());
    if (auto* ok = qobject_cast<QPushButton*>(ui::ControlById(controls_, IDOK))) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
    }
}
