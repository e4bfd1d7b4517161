// The windows a main window owns (history views, comparison views): shown
// as its own, found among its children, closed with it.
#pragma once

#include <QWidget>
#include <vector>

namespace ui {

// Shows a new window of its owner's that goes away when it is closed.
inline void ShowOwnedView(QWidget* view) {
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
    view->raise();
    view->activateWindow();
}

// The views of type View that `owner` has open, oldest first.
template <typename View>
std::vector<View*> OwnedViews(const QWidget* owner) {
    std::vector<View*> views;
    for (QObject* child : owner->children()) {
        if (auto* view = dynamic_cast<View*>(child)) views.push_back(view);
    }
    return views;
}

// Closes the views of type View that `owner` has open.
template <typename View>
void CloseOwnedViews(const QWidget* owner) {
    for (View* view : OwnedViews<View>(owner)) view->close();
}

}  // namespace ui
